#pragma once
// Go To: brings a time into view on the main view. Row 0 takes the typed time
// (which also becomes the cursor), row 1 the start of the selection, row 2 its
// end. A typed time that is not a time keeps the sheet open.
#include "app/Sheets.h"

class QButtonGroup;
class QRadioButton;

namespace aurovel {

class GoToSheet : public BasicSheet {
public:
    GoToSheet(WaveformView* view, QWidget* window);

    QButtonGroup* radio() const { return mRadio; }
    void setRow(int row);
    int row() const;

    void okSheet() override;

protected:
    void windowDidLoad() override;

private:
    QButtonGroup* mRadio;
};

} // namespace aurovel
