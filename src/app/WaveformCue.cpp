/*
 * Draws the playing position as a line in each registered WaveformView. A timer polls cueTime
 * every 67 ms. On each tick the views are paged forward when needed, and the strips at the old and
 * new positions are marked for repaint. The views call draw while painting. stopTimer erases the
 * line and freezes it.
 */
#include "app/WaveformCue.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/WaveformView.h"

namespace aurovel {

WaveformCue::WaveformCue(std::function<double()> cueTime, bool isRecording, bool scrollWaveform)
    : mCueTime(std::move(cueTime)), mIsRecording(isRecording), mScrollWaveform(scrollWaveform), mTimer(new QTimer())
{
    mTime = mCueTime ? mCueTime() : 0.0;
    // 67 ms gives about 15 updates a second.
    mTimer->setInterval(67);
    QObject::connect(mTimer, &QTimer::timeout, [this] { updateTime(); });
    mTimer->start();
}

WaveformCue::~WaveformCue()
{
    delete mTimer;
}

void WaveformCue::addView(WaveformView* view)
{
    // A view that is already registered is not added again.
    if (std::find(mViews.begin(), mViews.end(), view) == mViews.end()) mViews.push_back(view);
}

void WaveformCue::removeView(WaveformView* view)
{
    mViews.erase(std::remove(mViews.begin(), mViews.end(), view), mViews.end());
}

void WaveformCue::updateTime()
{
    if (mIsClosing || !mCueTime) return;
    const double t = mCueTime();
    // A non-finite time is ignored, so the line stays where it was.
    if (!std::isfinite(t)) return;
    for (WaveformView* view : mViews) {
        const double end = view->geometry().revealedEndTime();
        // A view pages only when its revealed end lies between the old and the new time, that is,
        // when the line crossed its right edge during this tick. It then scrolls by one full view
        // width.
        if (mScrollWaveform && mTime <= end && end <= t) view->scrollByPixels(view->width());
    }
    // The strip at the old position is invalidated before the time changes and the new one after,
    // so the old line is erased and the new one drawn.
    invalidate();
    mTime = t;
    invalidate();
}

void WaveformCue::invalidate() const
{
    for (WaveformView* view : mViews) {
        const double x = view->geometry().viewXAtTime(mTime);
        if (x < -2.0 || x > view->width() + 2.0) continue;
        // A 3-pixel strip around floor(x) is repainted: x = 100.4 repaints columns 99 to 101.
        view->update(QRect(static_cast<int>(std::floor(x)) - 1, 0, 3, view->height()));
    }
}

void WaveformCue::draw(QPainter& painter, const WaveformView& view) const
{
    if (mIsClosing) return;
    const double x = view.geometry().viewXAtTime(mTime);
    if (x < -1.0 || x > view.width() + 1.0) return;
    const QColor color = mIsRecording ? QColor::fromRgbF(0.75f, 0.0f, 0.0f) : QColor::fromRgbF(0.0f, 0.75f, 0.12f);
    painter.fillRect(QRectF(std::floor(x), 0, 1.0, view.height()), color);
}

void WaveformCue::stopTimer()
{
    // The strip is invalidated while mIsClosing is still false. The repaint that follows sees the
    // flag set and draws nothing, which erases the line.
    invalidate();
    mIsClosing = true;
    mTimer->stop();
}

} // namespace aurovel
