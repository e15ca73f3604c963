/*
 * Shows a sound's tracks as waveform, spectrogram or both, with grid, markers, selection and the
 * playback cue drawn over them. mGeometry holds zoom (frames per pixel), scroll origin, sample
 * rate, size and track count. The scroll and zoom methods change it, then repaint the rulers and
 * view and post "scrolled" or "zoomDidChange". A mouse press goes first to playback (right or
 * Control-click), then to the hand scroll (middle or Alt), then to the marker editor, and finally
 * to WaveformSelection. Keys move or extend the selection. Drawing asks the controller for min/max
 * values; when data is not ready, the draw is marked incomplete and a single-shot 250 ms timer
 * repaints later.
 */
#include "app/WaveformView.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/AppColors.h"
#include "app/HorizontalRuler.h"
#include "app/SoundController.h"
#include "app/VerticalRuler.h"
#include "file/Metadata.h"
#include "app/WaveformCue.h"
#include "app/WaveformMarkerEditor.h"
#include "app/WaveformSelection.h"
#include "document/SoundDocument.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"
#include "settings/SpectrogramSettings.h"
#include "spectrogram/DocumentSpectrogram.h"
#include "spectrogram/SpectrogramCache.h"
#include "spectrogram/SpectrogramPicture.h"
#include "view/SelectionModel.h"

namespace aurovel {

WaveformView::WaveformView(SoundController* controller, QWidget* parent)
    : QWidget(parent), mController(controller), mSelection(std::make_unique<WaveformSelection>(this)),
      mMarkerEditor(std::make_unique<WaveformMarkerEditor>(this)), mRedrawTimer(new QTimer(this))
{
    // draw() fills the whole dirty rectangle with the background itself, so Qt need not clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(100, 40);
    mRedrawTimer->setSingleShot(true);
    mRedrawTimer->setInterval(250);
    // mRedrawPending is cleared on timeout so the next incomplete draw can schedule another
    // repaint.
    connect(mRedrawTimer, &QTimer::timeout, this, [this] {
        mRedrawPending = false;
        update();
    });
}

WaveformView::~WaveformView() = default;

void WaveformView::setRulers(HorizontalRuler* horizontal, VerticalRuler* vertical)
{
    mHorizontalRuler = horizontal;
    mVerticalRuler = vertical;
}

void WaveformView::syncWithDocument()
{
    mGeometry.setSampleRate(mController->sampleRate());
    mGeometry.setTotalTime(mController->totalTime());
    setNumTracks(mController->numTracks());
    // The selection is clamped to the new length and track count.
    mSelection->model().constrain(mGeometry.totalTime(), mGeometry.numTracks());
    if (mVerticalRuler) {
        const double mask = metadataDouble(mController->document().metadata(), kChannelMaskKey);
        // The channel mask is stored as a double; only values in 1..0xFFFFFFFF are passed on,
        // anything else becomes 0.
        mVerticalRuler->setChannelMask(mask > 0 && mask <= 0xFFFFFFFF ? static_cast<uint32_t>(mask) : 0);
    }
}

void WaveformView::setNumTracks(int count)
{
    mGeometry.setNumTracks(count);
    // Keeps the selected track span within the new track count.
    mSelection->model().constrain(mGeometry.totalTime(), mGeometry.numTracks());
    if (mVerticalRuler) mVerticalRuler->setNumTracks(mGeometry.numTracks());
    update();
}

void WaveformView::setSampleRate(double rate)
{
    mGeometry.setSampleRate(rate);
    invalidateRulerAndView();
}

void WaveformView::setAmplification(double amplification)
{
    // Non-finite or non-positive amplification is ignored and the previous value kept.
    if (!std::isfinite(amplification) || amplification <= 0.0) return;
    mAmplification = amplification;
    if (mVerticalRuler) mVerticalRuler->setAmplification(amplification);
}

void WaveformView::setRulerUnits(int units)
{
    mRulerUnits = units;
    if (mHorizontalRuler) mHorizontalRuler->update();
}

void WaveformView::invalidateRulerAndView()
{
    update();
    if (mHorizontalRuler) mHorizontalRuler->update();
    if (mVerticalRuler) mVerticalRuler->update();
}

void WaveformView::afterScroll(bool moved)
{
    // Geometry calls report whether anything moved; if nothing did, there is no repaint or
    // notification.
    if (!moved) return;
    invalidateRulerAndView();
    NotificationCenter::defaultCenter().post("scrolled", this);
}

void WaveformView::setZoom(double zoom)
{
    double s, e;
    selectionStart(s, e);
    const double before = mGeometry.originX();
    // The zoom is anchored at a point chosen from the selection, and "scrolled" is posted only if
    // the origin moved.
    mGeometry.setZoom(zoom, mGeometry.zoomAnchor(s, e));
    invalidateRulerAndView();
    if (mGeometry.originX() != before) NotificationCenter::defaultCenter().post("scrolled", this);
}

void WaveformView::scrollToPixel(double x)
{
    afterScroll(mGeometry.scrollToPixel(x));
}

void WaveformView::scrollByPixels(double dx)
{
    afterScroll(mGeometry.scrollByPixels(dx));
}

void WaveformView::setRevealedStart(double t)
{
    afterScroll(mGeometry.setRevealedStart(t));
}

void WaveformView::setRevealedStart(double t1, double t2)
{
    const double before = mGeometry.originX();
    const bool zoomChanged = mGeometry.setRevealedStart(t1, t2);
    // This variant can change the zoom too, so "zoomDidChange" is posted before the scroll
    // handling.
    if (zoomChanged) NotificationCenter::defaultCenter().post("zoomDidChange", this);
    afterScroll(zoomChanged || mGeometry.originX() != before);
}

void WaveformView::constrainRevealed()
{
    afterScroll(mGeometry.constrainRevealed());
}

void WaveformView::fitInWindow()
{
    mGeometry.fitInWindow();
    invalidateRulerAndView();
    NotificationCenter::defaultCenter().post("zoomDidChange", this);
    NotificationCenter::defaultCenter().post("scrolled", this);
}

void WaveformView::centerViewOnTime(double t)
{
    afterScroll(mGeometry.centerViewOnTime(t));
}

void WaveformView::scrollHome()
{
    afterScroll(mGeometry.scrollHome());
}

void WaveformView::scrollEnd()
{
    afterScroll(mGeometry.scrollEnd());
}

// ---- selection

void WaveformView::selectionStart(double& start, double& end) const
{
    mSelection->model().ordered(start, end);
}

void WaveformView::setSelectionStart(double start, double end)
{
    mSelection->invalidate();
    mSelection->model().setStart(start, end);
    // The initial click becomes the lower time; equal times make a cursor, which starts blinking.
    mSelection->model().setInitialClick(std::min(start, end));
    mSelection->invalidate();
    if (start == end) mSelection->startCursorBlinking();
    postSelectionDidChange();
}

SoundSelection WaveformView::soundSelection() const
{
    return mSelection->model().soundSelection(mGeometry.numTracks());
}

void WaveformView::setSoundSelection(const SoundSelection& selection)
{
    mSelection->invalidate();
    mSelection->model().setSoundSelection(selection, mGeometry.numTracks());
    mSelection->invalidate();
    mSelection->startCursorBlinking();
    postSelectionDidChange();
}

bool WaveformView::isSelectionEmpty() const
{
    return mSelection->model().isEmpty();
}

void WaveformView::selectAll()
{
    mSelection->invalidate();
    mSelection->model().selectAll(mGeometry.totalTime());
    mIsModifyingSelectionForFirstTime = true;
    mSelection->stopCursorBlinking();
    update();
    postSelectionDidChange();
}

SnapSettings WaveformView::snapSettings() const
{
    const ApplicationSettings& settings = ApplicationSettings::standard();
    SnapSettings snaps;
    snaps.snapToMarkers = settings.snapToMarkers();
    snaps.snapToGrid = settings.snapToGrid();
    snaps.gridOffset = settings.gridOffset();
    snaps.gridSpacing = settings.gridSpacing();
    const double rate = mGeometry.sampleRate();
    // Marker times are in seconds and in markers() order, which the marker editor relies on to
    // drop the dragged marker; with no marker list the times stay empty.
    if (auto markers = mController->document().markers())
        for (const auto& marker : *markers) snaps.markerTimes.push_back(static_cast<double>(marker->position()) / rate);
    return snaps;
}

void WaveformView::postSelectionDidChange()
{
    NotificationCenter::defaultCenter().post("selectionDidChange", this);
}

bool WaveformView::isActive() const
{
    return window() && window()->isActiveWindow();
}

// ---- drawing

void WaveformView::paintEvent(QPaintEvent* event)
{
    if (mVerticalRuler) {
        const int mode = displayMode();
        // Share of each band given to the waveform: 1 for waveform only, 0.5 for both, 0 for
        // spectrogram only.
        mVerticalRuler->setWaveformPart(mode == static_cast<int>(SpectrogramSettings::Mode::Waveform) ? 1.0
                                        : mode == static_cast<int>(SpectrogramSettings::Mode::Both) ? 0.5
                                                                                                     : 0.0);
    }
    QPainter painter(this);
    draw(painter, event->rect());
}

void WaveformView::setSpectrogramAllowed(bool allowed)
{
    if (mSpectrogramAllowed == allowed) return;
    mSpectrogramAllowed = allowed;
    update();
}

int WaveformView::displayMode() const
{
    // When the spectrogram is not allowed, waveform mode is forced whatever the setting says.
    if (!mSpectrogramAllowed) return static_cast<int>(SpectrogramSettings::Mode::Waveform);
    return static_cast<int>(SpectrogramSettings::standard().mode());
}

WaveformView::BandArea WaveformView::waveformArea(int track) const
{
    const double h = mGeometry.bandHeight();
    const double top = mGeometry.bandTop(track);
    // In Both mode the waveform takes the upper floor(h/2) rows and the spectrogram the rest: with
    // h = 101 the waveform gets 50 rows and the spectrogram starts at top + 50 with 51 rows.
    return displayMode() == static_cast<int>(SpectrogramSettings::Mode::Both) ? BandArea{top, std::floor(h / 2.0)}
                                                                              : BandArea{top, h};
}

WaveformView::BandArea WaveformView::spectrogramArea(int track) const
{
    const double h = mGeometry.bandHeight();
    const double top = mGeometry.bandTop(track);
    if (displayMode() != static_cast<int>(SpectrogramSettings::Mode::Both)) return {top, h};
    const double half = std::floor(h / 2.0);
    return {top + half, h - half};
}

void WaveformView::draw(QPainter& painter, const QRect& dirty)
{
    const ApplicationSettings& settings = ApplicationSettings::standard();
    const QColor background = AppColors::color("color.background");
    const QColor shade = AppColors::blend(background, QColor(128, 128, 128), 0.25);
    const int n = mGeometry.numTracks();
    const int mode = displayMode();
    const bool showWaveform = mode != static_cast<int>(SpectrogramSettings::Mode::Spectrogram);
    const bool showSpectrogram = mode != static_cast<int>(SpectrogramSettings::Mode::Waveform);

    painter.fillRect(dirty, background);
    if (showWaveform) {
        for (int i = 0; i < n; ++i) {
            const BandArea area = waveformArea(i);
            const double top = area.top, h = area.height;
            // The lower half of each waveform band is shaded; bands taller than 64 pixels also get
            // a shaded line at a quarter and a background-coloured line at three quarters.
            painter.fillRect(QRectF(dirty.left(), top + h / 2.0, dirty.width(), h / 2.0), shade);
            if (h > 64.0) {
                painter.fillRect(QRectF(dirty.left(), top + h / 4.0, dirty.width(), 1.0), shade);
                painter.fillRect(QRectF(dirty.left(), top + 3.0 * h / 4.0, dirty.width(), 1.0), background);
            }
        }
    }

    bool incomplete = false;
    // Reset on every paint; drawSpectrogram counts the columns still missing.
    mPendingSpectrogramColumns = 0;
    if (showSpectrogram && mController->totalTime() > 0.0) drawSpectrogram(painter, dirty, incomplete);
    const double h = mGeometry.bandHeight();
    painter.setPen(QPen(Qt::black, 0.25));
    // Separator lines between track bands, with none above the first band or below the last.
    for (int i = 1; i < n; ++i) painter.drawLine(QPointF(dirty.left(), i * h), QPointF(dirty.right() + 1, i * h));

    if (showWaveform && mController->totalTime() > 0.0) {
        // Above 4 frames per pixel each pixel column becomes a min/max bar; at closer zooms a line
        // runs through one point per frame.
        if (mGeometry.zoom() > 4.0) drawWaveformAsRects(painter, dirty, incomplete);
        else drawWaveformAsLines(painter, dirty, incomplete);
    }
    if (showSpectrogram) drawFrequencyRuler(painter, dirty);
    mLastDrawIncomplete = incomplete;
    // Missing data schedules a later repaint.
    if (incomplete) startRedrawTimer();

    if (settings.showGrid()) {
        const auto times = mGeometry.gridTimes(mGeometry.timeAtViewX(dirty.left()),
                                               mGeometry.timeAtViewX(dirty.right() + 1), settings.gridSpacing(),
                                               settings.gridOffset());
        painter.setPen(QPen(AppColors::color("color.grid"), 0.5));
        for (double t : times) {
            const double x = mGeometry.viewXAtTime(t);
            painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        }
    }
    // Painting order puts markers over the grid, the selection over the markers, and the cue on
    // top.
    if (settings.showMarkers()) drawMarkers(painter, dirty);
    drawSelection(painter, dirty);
    if (mCue) mCue->draw(painter, *this);
}

void WaveformView::drawSelection(QPainter& painter, const QRect& dirty)
{
    // The selection is drawn as active when the window is active or the view has focus.
    mSelection->draw(painter, dirty, isActive() || hasFocus());
}

void WaveformView::drawWaveformAsRects(QPainter& painter, const QRect& dirty, bool& incomplete)
{
    painter.setPen(QPen(AppColors::color("color.waveform"), 1.0));
    const double endX = std::min<double>(dirty.right() + 1, mGeometry.viewXAtTime(mController->totalTime()));
    // Starts one pixel left of the dirty area so the first visible column has a neighbour to join,
    // but never left of time zero at x = -originX.
    const int firstX = static_cast<int>(std::max<double>(dirty.left() - 1, std::floor(-mGeometry.originX())));
    const int n = mGeometry.numTracks();
    for (int track = 0; track < n; ++track) {
        QPainterPath path;
        bool first = true;
        double prevMin = 0.0, prevMax = 0.0;
        const BandArea area = waveformArea(track);
        const double halfBand = area.height / 2.0 - 1.0;
        const double centre = area.top + area.height / 2.0;
        for (int x = firstX; x < endX; ++x) {
            double min = 0.0, max = 0.0;
            bool complete = false;
            // A column with no data is skipped and the draw is marked incomplete.
            if (!mController->getMin(min, max, complete, mGeometry.timeAtViewX(x), mGeometry.timeAtViewX(x + 1), track)) {
                incomplete = true;
                continue;
            }
            if (!complete) incomplete = true;
            min = std::clamp(min * mAmplification, -1.0, 1.0);
            max = std::clamp(max * mAmplification, -1.0, 1.0);
            // Screen y grows downward, so positive values rise above the centre; halfBand leaves 1
            // pixel free at each edge. With top 0, height 100 and min -0.5, max 0.5: centre 50,
            // halfBand 49, yMin 74.5, yMax 25.5.
            double yMin = centre - min * halfBand;
            double yMax = centre - max * halfBand;
            if (!first) {
                // Consecutive columns always touch.
                if (min > prevMax) yMin = centre - prevMax * halfBand;
                else if (max < prevMin) yMax = centre - prevMin * halfBand;
            }
            first = false;
            prevMin = min;
            prevMax = max;
            // Each bar runs along the pixel's centre line, 0.25 pixels inside its end values.
            path.moveTo(x + 0.5, yMin + 0.25);
            path.lineTo(x + 0.5, yMax - 0.25);
        }
        painter.drawPath(path);
    }
}

void WaveformView::drawWaveformAsLines(QPainter& painter, const QRect& dirty, bool& incomplete)
{
    QPen pen(AppColors::color("color.waveform"), 1.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double zoom = mGeometry.zoom();
    const double rate = mGeometry.sampleRate();
    // Document pixel one to the left of the dirty area, turned into frames: with zoom 2, originX
    // 100 and dirty left 10, left is 109 and firstFrame 218. lastFrame covers the width plus 3
    // pixels and stops at the sound's end.
    const double left = mGeometry.originX() + dirty.left() - 1;
    const double firstFrame = std::max(0.0, std::floor(left * zoom));
    const double lastFrame = std::min(std::ceil((dirty.width() + 3) * zoom + firstFrame),
                                      static_cast<double>(mController->numFrames()));
    const int n = mGeometry.numTracks();
    for (int track = 0; track < n; ++track) {
        QPainterPath path;
        bool first = true;
        const BandArea area = waveformArea(track);
        const double centre = area.top + area.height / 2.0;
        const double halfBand = area.height / 2.0 - 1.0;
        for (double f = firstFrame; f < lastFrame; ++f) {
            double min = 0.0, max = 0.0;
            bool complete = false;
            // One frame per step; its min value is plotted as the sample.
            if (!mController->getMin(min, max, complete, f / rate, (f + 1.0) / rate, track)) {
                incomplete = true;
                continue;
            }
            if (!complete) incomplete = true;
            double a = min * mAmplification;
            // A NaN sample is drawn at the centre line.
            a = std::isnan(a) ? 0.0 : std::clamp(a, -1.0, 1.0);
            const QPointF point(f / zoom - mGeometry.originX(), centre - a * halfBand);
            if (first) path.moveTo(point);
            else path.lineTo(point);
            first = false;
        }
        painter.drawPath(path);
    }
    // Antialiasing is switched off again for the drawing that follows.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void WaveformView::drawSpectrogram(QPainter& painter, const QRect& dirty, bool& incomplete)
{
    const SpectrogramSettings settings = SpectrogramSettings::standard();
    const double zoom = mGeometry.zoom();
    const double originX = mGeometry.originX();
    // Pixel column x shows document column floor(originX + x): frames
    // [that * zoom, (that + 1) * zoom), whatever the scroll position.
    const int firstX = static_cast<int>(std::max<double>(dirty.left(), std::ceil(-originX)));
    const int endX = static_cast<int>(std::min<double>(dirty.right() + 1,
                                                       std::ceil(mGeometry.viewXAtTime(mController->totalTime()))));
    if (endX <= firstX) return;
    const int width = endX - firstX;
    // First document column index, shared by all tracks.
    const int64_t firstColumn = static_cast<int64_t>(std::floor(originX + firstX));
    SpectrogramCache& cache = spectrogramCacheOf(mController->document());
    const int windowSize = settings.windowSize();
    const DecibelRange range{settings.minDecibels(), settings.maxDecibels()};
    const double rate = mGeometry.sampleRate();
    std::vector<SpectrogramCache::Column> columns;
    for (int track = 0; track < mGeometry.numTracks(); ++track) {
        const BandArea area = spectrogramArea(track);
        const int top = static_cast<int>(std::round(area.top));
        const int rows = static_cast<int>(std::round(area.top + area.height)) - top;
        // Bands with no rows or outside the dirty rows are skipped.
        if (rows <= 0 || top + rows <= dirty.top() || top > dirty.bottom()) continue;
        const FrequencyAxis axis(rate, settings.logFrequency(), rows);
        const auto bins = rowBins(axis, rows, windowSize, rate);
        // columns is then read one entry per pixel column; a null entry is not computed yet, is
        // rendered from a null pointer and counts as pending.
        cache.columns(static_cast<uint32_t>(track), zoom, windowSize, firstColumn, width, columns);
        QImage image(width, rows, QImage::Format_RGB32);
        auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
        const int stride = static_cast<int>(image.bytesPerLine() / 4);
        for (int i = 0; i < width; ++i) {
            const auto& column = columns[static_cast<size_t>(i)];
            if (!column) ++mPendingSpectrogramColumns;
            renderColumn(column ? column->data() : nullptr, bins, range, pixels + i, stride);
        }
        // Every pixel's top byte is forced to 0xff, the form Format_RGB32 expects.
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < width; ++i) pixels[static_cast<size_t>(y) * stride + i] |= 0xff000000u;
        painter.drawImage(QPoint(firstX, top), image);
    }
    if (mPendingSpectrogramColumns > 0) incomplete = true;
}

void WaveformView::drawFrequencyRuler(QPainter& painter, const QRect& dirty)
{
    // Labels sit at the view's left edge, over the spectrogram.
    const QFontMetrics metrics(font());
    // The ruler is as wide as the label "20.5k" plus 10; a repaint that starts right of it leaves
    // the labels alone.
    const int rulerWidth = metrics.horizontalAdvance(QStringLiteral("20.5k")) + 10;
    if (dirty.left() > rulerWidth) return;
    const SpectrogramSettings settings = SpectrogramSettings::standard();
    painter.save();
    painter.setClipRect(dirty);
    for (int track = 0; track < mGeometry.numTracks(); ++track) {
        const BandArea area = spectrogramArea(track);
        // Bands shorter than two text lines get no frequency labels.
        if (area.height < metrics.height() * 2) continue;
        const FrequencyAxis axis(mGeometry.sampleRate(), settings.logFrequency(), area.height);
        // A dark translucent strip behind the labels so they stay readable over the spectrogram.
        painter.fillRect(QRectF(0, area.top, rulerWidth, area.height), QColor(0, 0, 0, 110));
        painter.setPen(QColor(235, 235, 235));
        for (const auto& tick : axis.ticks(metrics.height() + 2.0)) {
            // A label that would stick out of its band is left out.
            if (tick.y < metrics.height() / 2.0 || tick.y > area.height - metrics.height() / 2.0) continue;
            const double y = area.top + tick.y;
            painter.drawLine(QPointF(0, y), QPointF(4, y));
            const QRectF label(6, y - metrics.height() / 2.0, rulerWidth - 7, metrics.height());
            // Each label is clipped to its own band.
            painter.drawText(label.intersected(QRectF(0, area.top, rulerWidth, area.height)),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(tick.label));
        }
    }
    painter.restore();
}

void WaveformView::drawMarkers(QPainter& painter, const QRect& dirty)
{
    const MarkerList markers = mController->document().orderedMarkers();
    if (markers.empty()) return;
    const QColor line = AppColors::color("color.marker");
    const double zoom = mGeometry.zoom();
    const double rightLimit = dirty.right() + 2;
    double nextX = rightLimit;
    const QFontMetrics metrics(font());
    // Walks markers from last to first, so nextX is the x of the marker to the right and bounds
    // each label: a marker at x 100 with the next at 160 gets a text box starting at 103 and 55
    // wide, elided to fit.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        const double x = static_cast<double>((*it)->position()) / zoom - mGeometry.originX();
        // Only markers whose line or label span touches the dirty area are drawn.
        if (nextX >= dirty.left() - 1 && x <= rightLimit) {
            painter.setPen(QPen(line, 1.0));
            painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
            const QString name = QString::fromStdString((*it)->name().value_or(""));
            painter.setPen(Qt::black);
            const QRectF textRect(x + 3, 0, std::max(0.0, nextX - x - 5), metrics.height() + 2);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(name, Qt::ElideRight, static_cast<int>(textRect.width())));
        }
        nextX = x;
    }
}

void WaveformView::startRedrawTimer()
{
    // At most one redraw is pending at a time.
    if (mRedrawPending) return;
    mRedrawPending = true;
    mRedrawTimer->start();
}

void WaveformView::resizeEvent(QResizeEvent*)
{
    // The new size goes into the geometry before the revealed range is constrained to it.
    mGeometry.setSize(width(), height());
    constrainRevealed();
    NotificationCenter::defaultCenter().post("frameDidChange", this);
}

// ---- input

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    // Any press in the view first commits an open marker name.
    mMarkerEditor->commitName();
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        // The playback time is the time under the pointer, kept within 0..totalTime.
        const double t = std::clamp(mGeometry.timeAtViewX(event->position().x()), 0.0, mController->totalTime());
        mController->playFromTime(t);
        return;
    }
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier))) {
        // mHandPressX >= 0 marks a hand scroll in progress; release resets it to -1.
        mHandPressX = static_cast<int>(event->position().x());
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // Shift presses skip the marker editor, so Shift-clicks always reach the selection.
    if (!(event->modifiers() & Qt::ShiftModifier) && mMarkerEditor->mousePress(event)) return;
    // The next Shift-arrow picks its anchor by direction, as after a fresh click.
    mIsModifyingSelectionForFirstTime = true;
    mSelection->mousePress(event);
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (mHandPressX >= 0) {
        const int x = static_cast<int>(event->position().x());
        // Content follows the hand: moving the pointer 5 pixels right scrolls by -5.
        scrollByPixels(mHandPressX - x);
        mHandPressX = x;
        return;
    }
    if (mMarkerEditor->mouseMove(event)) return;
    mSelection->mouseMove(event);
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (mHandPressX >= 0) {
        mHandPressX = -1;
        unsetCursor();
        return;
    }
    if (mMarkerEditor->mouseRelease(event)) return;
    mSelection->mouseRelease(event);
}

void WaveformView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch (120) counts as three lines. The vertical wheel zooms;
    // with Shift or Control it scrolls sideways like the horizontal one.
    QPointF delta = QPointF(event->angleDelta()) / 120.0;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        // Some platforms already turn a shifted wheel sideways.
        delta = QPointF(delta.x() != 0.0 ? delta.x() : delta.y(), 0.0);
    }
    // One horizontal notch scrolls 30 pixels: delta 1 gives -30.
    if (delta.x() != 0.0) scrollByPixels(delta.x() * 3.0 * -10.0);
    if (delta.y() != 0.0) {
        // Each notch multiplies the zoom by 2^(-3/8), so wheeling up shows fewer frames per pixel
        // (zooms in). The time under the pointer stays the anchor.
        const double zoom = ViewGeometry::clampZoom(mGeometry.zoom() * std::pow(2.0, -delta.y() * 3.0 / 8.0));
        const double anchor = std::clamp(mGeometry.timeAtViewX(event->position().x()), 0.0, mController->totalTime());
        mGeometry.setZoom(zoom, anchor);
        invalidateRulerAndView();
        NotificationCenter::defaultCenter().post("zoomDidChange", this);
        NotificationCenter::defaultCenter().post("scrolled", this);
    }
    event->accept();
}

void WaveformView::moveCursorTo(double t)
{
    setSelectionStart(t, t);
    mSelection->startCursorBlinking();
    const double pixel = mGeometry.secondsFromPixels(1.0);
    // The view recentres only when t lies outside the revealed range or within its last pixel.
    if (!(mGeometry.revealedStartTime() <= t && t < mGeometry.revealedEndTime() - pixel)) centerViewOnTime(t);
    mIsModifyingSelectionForFirstTime = true;
}

void WaveformView::extendSelection(int key)
{
    SelectionModel& model = mSelection->model();
    double t1, t2;
    model.ordered(t1, t2);
    const double pixel = mGeometry.secondsFromPixels(1.0);
    const double total = mGeometry.totalTime();
    double anchor = model.start(), moving = model.end();
    // On the first extension after a click or cursor move, the anchor depends on the key: Left and
    // Up keep the end fixed, Right and Down keep the start fixed. Later presses keep the model's
    // start as anchor and move its end.
    if (mIsModifyingSelectionForFirstTime) {
        if (key == Qt::Key_Left) { anchor = t2; moving = t1; }
        else if (key == Qt::Key_Right) { anchor = t1; moving = t2; }
        else if (key == Qt::Key_Up) anchor = t2;
        else anchor = t1;
    }
    // Left and Right move one pixel, clamped to 0..total; Up jumps to 0 and Down to the end.
    if (key == Qt::Key_Left) moving = std::max(0.0, moving - pixel);
    else if (key == Qt::Key_Right) moving = std::min(total, moving + pixel);
    else if (key == Qt::Key_Up) moving = 0.0;
    else moving = total;
    mSelection->invalidate();
    model.setStart(anchor);
    model.setEnd(moving);
    mSelection->invalidate();
    mSelection->stopCursorBlinking();
    if (!(mGeometry.revealedStartTime() <= moving && moving < mGeometry.revealedEndTime() - pixel))
        centerViewOnTime(moving);
    mIsModifyingSelectionForFirstTime = false;
    postSelectionDidChange();
}

void WaveformView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const double pixel = mGeometry.secondsFromPixels(1.0);
    double t1, t2;
    selectionStart(t1, t2);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (shift) {
            extendSelection(event->key());
        } else if (event->key() == Qt::Key_Left) {
            // Without Shift, Left moves a cursor one pixel back or collapses a range to its start;
            // Right does the same forward to the end; Up goes to 0 or to the range start; Down
            // goes to the end or to the range end.
            moveCursorTo(std::max(0.0, t1 == t2 ? t1 - pixel : t1));
        } else if (event->key() == Qt::Key_Right) {
            moveCursorTo(std::min(mGeometry.totalTime(), t1 == t2 ? t2 + pixel : t2));
        } else if (event->key() == Qt::Key_Up) {
            moveCursorTo(t1 == t2 ? 0.0 : t1);
        } else {
            moveCursorTo(t1 == t2 ? mGeometry.totalTime() : t2);
        }
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: mController->deleteSelection(); return;
    case Qt::Key_Home: scrollHome(); return;
    case Qt::Key_End: scrollEnd(); return;
    case Qt::Key_PageUp: afterScroll(mGeometry.scrollPageUp()); return;
    case Qt::Key_PageDown: afterScroll(mGeometry.scrollPageDown()); return;
    case Qt::Key_Escape: mController->stopPlayback(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void WaveformView::focusInEvent(QFocusEvent*)
{
    // Gaining focus resumes blinking for an empty selection and repaints it in the active look;
    // losing focus stops the blinking.
    mSelection->startCursorBlinking();
    mSelection->invalidate();
}

void WaveformView::focusOutEvent(QFocusEvent*)
{
    mSelection->stopCursorBlinking();
    mSelection->invalidate();
}

} // namespace aurovel
