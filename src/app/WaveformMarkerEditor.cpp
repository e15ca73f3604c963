/*
 * Lets the user move and rename a view's markers with the mouse. A press builds the label flags,
 * asks MarkerFlags::hit which flag and gesture it hits, and then either opens a QLineEdit over
 * that label or records the marker, its index, its start frame and the press x for a drag. Each
 * move turns the total pointer offset into a snapped frame and sets it on the marker directly.
 * Release records one command with the start frame, or, when the marker never moved, replays the
 * press and release on the selection as a plain click. Any open name field is committed before a
 * new one opens.
 */
#include "app/WaveformMarkerEditor.h"

#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/SoundController.h"
#include "app/WaveformSelection.h"
#include "app/WaveformView.h"
#include "commands/DocumentCommands.h"
#include "document/SoundDocument.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"
#include "values/FrameRange.h"
#include "view/SelectionModel.h"

namespace aurovel {

WaveformMarkerEditor::WaveformMarkerEditor(WaveformView* view) : mView(view) {}

std::vector<MarkerFlag> WaveformMarkerEditor::flags() const
{
    std::vector<MarkerFlag> result;
    const QFontMetrics metrics(mView->font());
    const ViewGeometry& g = mView->geometry();
    for (const auto& marker : *mView->controller()->document().markers()) {
        const QString name = QString::fromStdString(marker->nameOrEmpty());
        // Left edge is the frame divided by zoom (frames per pixel) minus the scroll origin: frame
        // 4800 at zoom 10 with originX 100 gives x 380. The width is the text advance plus 6 and
        // the height is the font height plus 2.
        result.push_back({static_cast<double>(marker->position()) / g.zoom() - g.originX(),
                          metrics.horizontalAdvance(name) + 6.0, metrics.height() + 2.0});
    }
    return result;
}

bool WaveformMarkerEditor::mousePress(QMouseEvent* event)
{
    const ApplicationSettings& settings = ApplicationSettings::standard();
    // Hidden markers cannot be grabbed either.
    const bool locked = settings.lockMarkers() || !settings.showMarkers();
    // The click count is how hit tells a double-click from a single press.
    const int clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    const std::vector<MarkerFlag> labels = flags();
    const MarkerHit hit = MarkerFlags::hit(labels, event->position().x(), event->position().y(), clicks, locked);
    if (hit.gesture == MarkerGesture::None) return false;
    // hit.index counts in markers() order, the same order flags() used, so this marker and
    // labels[hit.index] belong together.
    const auto marker = mView->controller()->document().markers()->at(static_cast<size_t>(hit.index));
    if (hit.gesture == MarkerGesture::Rename) {
        openNameField(marker, labels[static_cast<size_t>(hit.index)]);
        return true;
    }
    // mDragStart and mPressX stay fixed for the whole drag, so each move is computed from the
    // press and not from the previous move.
    mDragged = marker;
    mDraggedIndex = static_cast<size_t>(hit.index);
    mDragStart = marker->position();
    mPressX = event->position().x();
    return true;
}

bool WaveformMarkerEditor::mouseMove(QMouseEvent* event)
{
    if (!mDragged) return false;
    const ViewGeometry& g = mView->geometry();
    const int64_t frames = mView->controller()->numFrames();
    int64_t position = MarkerFlags::draggedPosition(mDragStart, event->position().x() - mPressX, g.zoom(), frames);
    // A dragged marker snaps as a click does, but never to where it was itself.
    SnapSettings snaps = mView->snapSettings();
    // snapSettings() lists marker times in markers() order, so mDraggedIndex names this marker's
    // own entry; the size check skips the erase if the list is shorter.
    if (mDraggedIndex < snaps.markerTimes.size())
        snaps.markerTimes.erase(snaps.markerTimes.begin() + static_cast<std::ptrdiff_t>(mDraggedIndex));
    const double rate = g.sampleRate();
    const double snapped = SelectionModel::applySnaps(static_cast<double>(position) / rate, g, snaps);
    // The frame is rebuilt from the snapped seconds only when snapping changed the time, which
    // keeps an unsnapped position exact; the result is kept within 0..frames.
    if (snapped * rate != static_cast<double>(position)) position = std::clamp(frameForTime(snapped, rate), int64_t{0}, frames);
    if (position != mDragged->position()) mDragged->setPosition(position);   // the views redraw on the notification
    return true;
}

bool WaveformMarkerEditor::mouseRelease(QMouseEvent* event)
{
    if (!mDragged) return false;
    // Cleared first, so moves after this release are no longer taken as drags.
    const auto marker = std::exchange(mDragged, nullptr);
    if (marker->position() == mDragStart) {
        mView->selection().mousePress(event);
        mView->selection().mouseRelease(event);
    } else {
        // The marker already sits at its new frame; the command gets the old frame as well.
        mView->controller()->commands().endMarkerDrag(marker, mDragStart);
    }
    return true;
}

void WaveformMarkerEditor::openNameField(const std::shared_ptr<AudioMarker>& marker, const MarkerFlag& flag)
{
    // Saves and closes any field already open, so at most one name editor exists.
    commitName();
    mEdited = marker;
    mNameField = new QLineEdit(QString::fromStdString(marker->nameOrEmpty()), mView);
    mNameField->setAccessibleName(QObject::tr("Marker name"));
    mNameField->setGeometry(static_cast<int>(flag.left) - 1, 0, static_cast<int>(MarkerFlags::kNameFieldWidth),
                            mNameField->sizeHint().height());
    mNameField->selectAll();
    // editingFinished fires on Return and on losing focus, and both keep the typed name.
    QObject::connect(mNameField, &QLineEdit::editingFinished, mView, [this] { commitName(); });
    auto* cancel = new QAction(mNameField);
    cancel->setShortcut(Qt::Key_Escape);
    // WidgetShortcut makes Escape cancel only while the name field has focus.
    cancel->setShortcutContext(Qt::WidgetShortcut);
    mNameField->addAction(cancel);
    QObject::connect(cancel, &QAction::triggered, mView, [this] { cancelName(); });
    mNameField->show();
    mNameField->setFocus();
}

void WaveformMarkerEditor::commitName()
{
    closeNameField(true);
}

void WaveformMarkerEditor::cancelName()
{
    closeNameField(false);
}

void WaveformMarkerEditor::closeNameField(bool commit)
{
    if (!mNameField) return;
    // Cleared first: hiding the field ends its editing again.
    QLineEdit* field = std::exchange(mNameField, nullptr);
    const auto marker = std::exchange(mEdited, nullptr);
    // The name is applied before the field is hidden or deleted.
    if (commit) mView->controller()->commands().setNameOfMarker(marker, field->text().toStdString());
    field->hide();
    // deleteLater, because this can run from inside the field's own editingFinished or Escape
    // signal.
    field->deleteLater();
    // Keys go back to the waveform view once the editor closes.
    mView->setFocus();
}

} // namespace aurovel
