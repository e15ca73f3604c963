/*
 * The Set Selection sheet adds an End field to BasicSheet's start field and fills both from the
 * main view's selection when it is shown. On OK it passes the typed times to selectionSpan and
 * applies the resulting selection and revealed range to the view.
 */
#include "app/SetSelectionSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "app/TimeField.h"
#include "app/WaveformView.h"
#include "dialogs/NavigationRules.h"

namespace aurovel {

SetSelectionSheet::SetSelectionSheet(WaveformView* view, QWidget* window)
    : BasicSheet(tr("Set Selection"), tr("&Start:"), view, window)
{
    mEndField = new TimeField(tr("End"), this);
    form()->addRow(tr("&End:"), mEndField);
    // Tab moves from the start field's units pop-up straight to the end field's text.
    setTabOrder(timeField()->unitsPopUp(), mEndField->lineEdit());
}

void SetSelectionSheet::windowDidLoad()
{
    double start = 0.0, end = 0.0;
    if (view()) {
        view()->selectionStart(start, end);
        // setTime stores the start, so BasicSheet::windowDidLoad shows it after setting the units
        // and the rate.
        setTime(start);
        mEndField->setUnits(view()->rulerUnits());
        mEndField->setSampleRate(view()->geometry().sampleRate());
    }
    BasicSheet::windowDidLoad();
    // The end is set after the base call. Without a view, both fields show 0.
    mEndField->setTime(end);
    // The start text is focused and selected, so typing replaces it.
    timeField()->lineEdit()->setFocus();
    timeField()->lineEdit()->selectAll();
}

void SetSelectionSheet::okSheet()
{
    if (WaveformView* v = view()) {
        // selectionSpan works from the two typed times and the sound's length. constrainRevealed
        // then keeps the revealed range within the view's bounds.
        const SelectionSpan span = selectionSpan(timeField()->time(), mEndField->time(), v->geometry().totalTime());
        v->setSelectionStart(span.start, span.end);
        v->setRevealedStart(span.revealedStart, span.revealedEnd);
        v->constrainRevealed();
    }
    endSheetWithReturnCode(1);
}

} // namespace aurovel
