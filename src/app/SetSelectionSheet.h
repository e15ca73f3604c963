#pragma once
// Set Selection: the selection of the main view becomes the typed start and
// end (limited to the sound and put in order), shown with a little room on
// both sides. Always closes on OK.
#include "app/Sheets.h"

namespace aurovel {

class SetSelectionSheet : public BasicSheet {
public:
    SetSelectionSheet(WaveformView* view, QWidget* window);

    TimeField* endField() const { return mEndField; }

    void okSheet() override;

protected:
    void windowDidLoad() override;

private:
    TimeField* mEndField;
};

} // namespace aurovel
