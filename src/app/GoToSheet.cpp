/*
 * Implements the Go To sheet. Three radio rows above the base sheet's time field choose the
 * target: the typed time, the selection start or the selection end. On load the field is filled
 * with the selection start, focused and selected. On OK, goToTarget turns the row, the typed time,
 * the selection bounds and the total length into a target; the target may move the cursor, and the
 * view is then centred on it. The Marker List button ends the sheet and shows the shared markers
 * panel.
 */
#include "app/GoToSheet.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/MarkersWindow.h"
#include "app/TimeField.h"
#include "app/WaveformView.h"
#include "dialogs/NavigationRules.h"

namespace aurovel {

GoToSheet::GoToSheet(WaveformView* view, QWidget* window) : BasicSheet(tr("Go To"), tr("&Time:"), view, window)
{
    mRadio = new QButtonGroup(this);
    auto* rows = new QVBoxLayout;
    // The button ids are the indexes 0 to 2. row() and setRow() use them, and okSheet passes them
    // to goToTarget.
    const QString titles[] = {tr("The time typed &below"), tr("The &start of the selection"),
                              tr("The &end of the selection")};
    const QString names[] = {tr("Typed time"), tr("Selection start"), tr("Selection end")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(titles[i], this);
        button->setAccessibleName(names[i]);
        mRadio->addButton(button, i);
        rows->addWidget(button);
    }
    mRadio->button(0)->setChecked(true);
    form()->insertRow(0, tr("Go to:"), rows);
    // Choosing a row other than the typed time greys out the field.
    connect(mRadio, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // Only the typed-time button drives the field. Checking it enables the field and
        // unchecking it disables it, so the other ids need no handling.
        if (id == 0) timeField()->setEnabled(on);
    });
    // The rows are inserted above the field, so an explicit tab order keeps keyboard focus moving
    // top to bottom.
    setTabOrder(mRadio->button(0), mRadio->button(1));
    setTabOrder(mRadio->button(1), mRadio->button(2));
    setTabOrder(mRadio->button(2), timeField()->lineEdit());
    mMarkerListButton = buttons()->addButton(tr("Marker &List..."), QDialogButtonBox::ActionRole);
    mMarkerListButton->setAccessibleName(tr("Show the marker list"));
    // Not auto-default, so the button never becomes the default when it has focus, and Return
    // keeps going to the sheet's own default button.
    mMarkerListButton->setAutoDefault(false);
    connect(mMarkerListButton, &QPushButton::clicked, this, [this] { showMarkerList(); });
}

void GoToSheet::showMarkerList()
{
    // The sheet ends first with code 0, the same code as a cancel, and only then is the panel
    // shown.
    endSheetWithReturnCode(0);
    MarkersWindow* panel = MarkersWindow::markersWindow();
    // Without a parent window, the panel keeps whatever main window it already had.
    if (QWidget* window = parentWidget()) panel->setMainWindow(window);
    panel->showPanel();
}

void GoToSheet::setRow(int row)
{
    // An id outside 0 to 2 has no button and is ignored.
    if (QAbstractButton* button = mRadio->button(row)) button->setChecked(true);
}

int GoToSheet::row() const
{
    return mRadio->checkedId();
}

void GoToSheet::windowDidLoad()
{
    if (view()) {
        // selectionStart fills both ends, but only the start prefills the field.
        double start = 0.0, end = 0.0;
        view()->selectionStart(start, end);
        setTime(start);
    }
    BasicSheet::windowDidLoad();
    // Focusing and selecting everything lets the user type over the prefilled time at once.
    timeField()->lineEdit()->setFocus();
    timeField()->lineEdit()->selectAll();
}

void GoToSheet::okSheet()
{
    WaveformView* v = view();
    // With no view there is nothing to move, so the sheet ends as cancelled.
    if (!v) {
        endSheetWithReturnCode(0);
        return;
    }
    double start = 0.0, end = 0.0;
    v->selectionStart(start, end);
    const auto target = goToTarget(row(), timeField()->time(), start, end, v->geometry().totalTime());
    if (!target) {
        // Not a time: the sheet stays open with the text selected to be typed over.
        timeField()->lineEdit()->setFocus();
        timeField()->lineEdit()->selectAll();
        return;
    }
    // Only a target with placeCursor collapses the selection to its time. Otherwise the selection
    // stays and only the view scrolls.
    if (target->placeCursor) v->setSelectionStart(target->time, target->time);
    v->centerViewOnTime(target->time);
    // Code 1 marks a completed jump.
    endSheetWithReturnCode(1);
}

} // namespace aurovel
