#pragma once
// Go To: brings a time into view on the main view. Row 0 takes the typed time
// (which also becomes the cursor), row 1 the start of the selection, row 2 its
// end. A typed time that is not a time keeps the sheet open. Its Marker List
// button ends it and shows the markers panel.
#include "app/Sheets.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

namespace aurovel {

class GoToSheet : public BasicSheet {
public:
    GoToSheet(WaveformView* view, QWidget* window);

    QButtonGroup* radio() const { return mRadio; }
    void setRow(int row);
    int row() const;

    void okSheet() override;
    QPushButton* markerListButton() const { return mMarkerListButton; }
    // Ends the sheet (code 0) and shows the markers panel.
    void showMarkerList();

protected:
    void windowDidLoad() override;

private:
    QButtonGroup* mRadio;
    QPushButton* mMarkerListButton = nullptr;
};

} // namespace aurovel
