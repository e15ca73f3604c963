#pragma once
// What an effect run needs of the window that runs it: the document, the rate,
// a way to move the selection, a progress display and the name of the undo step.
// The editor's document window, the script layer and the command-line tool each
// provide one; DocumentFilterController is the headless one.
#include <memory>
#include <string>

namespace aurovel {

class ProgressSheet;
class SoundDocument;

class FilterController {
public:
    virtual ~FilterController();

    virtual SoundDocument* document() = 0;
    // The document's sample rate unless the window says otherwise.
    virtual double sampleRate();
    // Selects [start, end] (seconds) in the window.
    virtual void setSelectionStart(double start, double end) = 0;
    // A new progress display for one run, attached to the window.
    virtual std::unique_ptr<ProgressSheet> makeProgressSheet() = 0;
    // The name of the undo step an effect run makes; by default the effect's name
    // (scripts answer "Script"). Empty leaves the step unnamed.
    virtual std::string actionNameForFilter(const std::string& filterName);

protected:
    FilterController() = default;
    FilterController(const FilterController&) = default;
    FilterController& operator=(const FilterController&) = default;
};

} // namespace aurovel
