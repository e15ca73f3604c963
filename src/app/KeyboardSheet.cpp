/*
 * Puts a drawn piano keyboard and a form of note, frequency and tuning fields around a
 * KeyboardSheetModel. The view hit-tests presses, drags and arrow keys through a KeyboardLayout
 * sized to the widget, and reports each new pick through its callback. The sheet pushes picks and
 * typed note or tuning text into the model, then rewrites every other field and the highlighted
 * key from it. OK first commits the frequency field's text and ends only when the model accepts
 * it. Cancel tells the model to cancel before ending with 0.
 */
#include "app/KeyboardSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace aurovel {

KeyboardView::KeyboardView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Piano keyboard"));
    setAccessibleDescription(tr("Picks a note; Left and Right move a semitone, Up and Down an octave"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// 49 white keys make seven octaves; the minimum hint allows 14, two octaves. Height stays 64, and
// the fixed vertical policy keeps it there.
QSize KeyboardView::sizeHint() const
{
    // Seven octaves, C1 to B7.
    return {static_cast<int>(KeyboardLayout::widthForWhiteKeys(49, kKeyWidth)), 64};
}

QSize KeyboardView::minimumSizeHint() const
{
    return {static_cast<int>(KeyboardLayout::widthForWhiteKeys(14, kKeyWidth)), 64};
}

KeyboardLayout KeyboardView::layout() const
{
    // Rebuilt from the current size on every call, so painting and hit testing agree after a
    // resize.
    return KeyboardLayout(width(), height(), kKeyWidth);
}

void KeyboardView::setSelectedKey(int note)
{
    // Selecting the same key again skips the repaint.
    if (note == mSelectedKey) return;
    mSelectedKey = note;
    update();
}

int KeyboardView::noteAtPoint(const QPointF& point) const
{
    return layout().noteAtPoint(point.x(), point.y());
}

void KeyboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor selected(0x80, 0x80, 0x80);
    const KeyboardLayout keys = layout();
    for (const KeyboardLayout::Key& key : keys.keys()) {
        const QRectF rect(key.x, key.y, key.width, key.height);
        // The selected key's grey replaces its black or white fill.
        const QColor fill = key.note == mSelectedKey ? selected : (key.black ? Qt::black : Qt::white);
        painter.fillRect(rect, fill);
        painter.setPen(QPen(Qt::black, 1.0));
        // The outline is drawn one pixel inside the key's right and bottom edges so it stays
        // within the key's rectangle.
        painter.drawRect(rect.adjusted(0.0, 0.0, -1.0, -1.0));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.drawRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0));
    }
}

void KeyboardView::pick(int note)
{
    // A press on no key yields -1. It is ignored, so neither the highlight nor the callback
    // changes.
    if (note < 0) return;
    setSelectedKey(note);
    if (mPicked) mPicked(note);
}

void KeyboardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Tracking starts on any left press, even one that misses every key, so a drag can still pick
    // keys afterwards.
    mTracking = true;
    if (rect().contains(event->position().toPoint())) pick(noteAtPoint(event->position()));
}

void KeyboardView::mouseMoveEvent(QMouseEvent* event)
{
    // Drags outside the view change nothing.
    if (mTracking && rect().contains(event->position().toPoint())) {
        const int note = noteAtPoint(event->position());
        // The callback runs only when the key under the pointer changes, so moving within one key
        // reports it once.
        if (note != mSelectedKey) pick(note);
    }
}

void KeyboardView::mouseReleaseEvent(QMouseEvent*)
{
    mTracking = false;
}

void KeyboardView::keyPressEvent(QKeyEvent* event)
{
    // Pairs of key and step: a semitone for Left and Right, twelve for Down and Up.
    const int steps[] = {Qt::Key_Left, -1, Qt::Key_Right, 1, Qt::Key_Down, -12, Qt::Key_Up, 12};
    for (int i = 0; i < 8; i += 2) {
        if (event->key() == steps[i] && event->modifiers() == Qt::NoModifier) {
            const int note = mSelectedKey + steps[i + 1];
            // Steps leaving notes 0 to 119 are dropped but still consume the key; from 115, Up
            // would give 127 and is ignored. Keys pressed with any modifier go to QWidget instead.
            if (note >= 0 && note < 120) pick(note);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

KeyboardSheet::KeyboardSheet(QWidget* window) : Sheet(tr("Keyboard"), window)
{
    auto field = [this](const QString& name) {
        auto* edit = new QLineEdit(this);
        edit->setAccessibleName(name);
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 16);
        return edit;
    };
    mKeyboard = new KeyboardView(this);
    mNote = field(tr("Note"));
    mTuningNote = field(tr("Tuning note"));
    mTuningFrequency = field(tr("Tuning frequency"));
    mFrequency = field(tr("Frequency"));
    // The keyboard goes above the form, and the error line just above the buttons.
    body()->insertWidget(0, mKeyboard);
    form()->addRow(tr("&Note:"), mNote);
    form()->addRow(tr("&Frequency (Hz):"), mFrequency);
    form()->addRow(tr("&Tuning note:"), mTuningNote);
    form()->addRow(tr("Tuning fre&quency (Hz):"), mTuningFrequency);
    mError = new QLabel(this);
    mError->setAccessibleName(tr("Problem"));
    mError->hide();
    body()->insertWidget(body()->count() - 1, mError);
    setTabOrder(mKeyboard, mNote);
    setTabOrder(mNote, mFrequency);
    setTabOrder(mFrequency, mTuningNote);
    setTabOrder(mTuningNote, mTuningFrequency);
    setTabOrder(mTuningFrequency, buttons()->button(QDialogButtonBox::Ok));
    setTabOrder(buttons()->button(QDialogButtonBox::Ok), buttons()->button(QDialogButtonBox::Cancel));

    // Picks go through the sheet, so the model and every field follow the key.
    mKeyboard->setPicked([this](int note) { setSelectedKey(note); });
    connect(mNote, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Passing the edited field to showModel keeps its text as typed, while the other fields
        // are refreshed.
        mModel.setNoteText(text.toStdString());
        showModel(mNote);
    });
    connect(mTuningNote, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.setTuningNoteText(text.toStdString());
        showModel(mTuningNote);
    });
    connect(mTuningFrequency, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.setTuningFrequencyText(text.toStdString());
        showModel(mTuningFrequency);
    });
    connect(mFrequency, &QLineEdit::textEdited, this,
            [this](const QString& text) { mModel.setFrequencyText(text.toStdString()); });
}

void KeyboardSheet::windowDidLoad()
{
    // The first showModel fills every field from the model before the note field takes focus.
    showModel();
    mNote->setFocus();
    mNote->selectAll();
}

void KeyboardSheet::showModel(QLineEdit* typing)
{
    auto show = [typing](QLineEdit* field, const std::string& text) {
        if (field != typing) field->setText(QString::fromStdString(text));
    };
    show(mNote, mModel.noteText());
    show(mTuningNote, mModel.tuningNoteText());
    show(mTuningFrequency, mModel.tuningFrequencyText());
    show(mFrequency, mModel.frequencyText());
    mKeyboard->setSelectedKey(mModel.selectedKey());
}

void KeyboardSheet::setSelectedKey(int note)
{
    mModel.setSelectedKey(note);
    showModel();
}

void KeyboardSheet::okSheet()
{
    // The field's text is committed again because showModel fills it with setText, which emits no
    // textEdited.
    mModel.setFrequencyText(mFrequency->text().toStdString());
    if (!mModel.ok()) {
        // On failure the message stays up and the sheet stays open.
        mError->setText(tr("Type a frequency above 0 Hz or pick a key."));
        mError->show();
        return;
    }
    endSheetWithReturnCode(1);
}

void KeyboardSheet::cancelSheet()
{
    // Cancelling the model makes frequency() read -1, which callers such as the tone dialog skip.
    mModel.cancel();
    endSheetWithReturnCode(0);
}

void KeyboardSheet::ask(std::function<void(KeyboardSheet&, int)> ended)
{
    // The sheet itself is passed to `ended`, so the caller can read frequency() after OK.
    showSheet([this, ended = std::move(ended)](int code) {
        if (ended) ended(*this, code);
    });
}

} // namespace aurovel
