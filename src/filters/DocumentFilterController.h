#pragma once
// A FilterController without a window: for the command-line tool, scripts and
// tests. It keeps the selection an effect run sets, makes progress displays with
// a factory (by default a plain ProgressSheet that shows nothing and is never
// cancelled) and can give every run a fixed undo name.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "filters/FilterController.h"
#include "values/SoundSelection.h"

namespace aurovel {

class DocumentFilterController : public FilterController {
public:
    using SheetFactory = std::function<std::unique_ptr<ProgressSheet>()>;

    explicit DocumentFilterController(std::shared_ptr<SoundDocument> document, SheetFactory makeSheet = {});
    ~DocumentFilterController() override;

    SoundDocument* document() override { return mDocument.get(); }
    void setSelectionStart(double start, double end) override;
    std::unique_ptr<ProgressSheet> makeProgressSheet() override;
    std::string actionNameForFilter(const std::string& filterName) override;

    // Every run's undo step gets this name instead of the effect's ("Script").
    void setActionName(std::optional<std::string> name) { mActionName = std::move(name); }
    // The selection set by the last run, in seconds; none before.
    std::optional<SoundSelection> selection() const { return mSelection; }

private:
    std::shared_ptr<SoundDocument> mDocument;
    SheetFactory mMakeSheet;
    std::optional<std::string> mActionName;
    std::optional<SoundSelection> mSelection;
};

} // namespace aurovel
