/*
 * Static helpers that turn a document window's control values into states, texts and times,
 * without touching widgets; only scrollerState changes anything, by moving the view back when it
 * shows past the end. Zoom results pass through ViewGeometry::clampZoom, time readouts go through
 * a TimeFormatter set up per ruler unit, and file sizes go through the shared FileSizeFormatter.
 */
#include "view/SoundControllerLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "view/FileSizeFormatter.h"
#include "view/TimeFormatter.h"
#include "view/ViewGeometry.h"

namespace aurovel {

TransportButtons SoundControllerLogic::transportButtons(bool playing, bool recording, bool paused)
{
    TransportButtons b;
    // Playing wins when both flags are set; with neither, the defaults stay: play and record
    // enabled, pause off and disabled.
    if (playing) {
        b.playOn = true;
        b.recordEnabled = false;
        b.pauseOn = paused;
        b.pauseEnabled = true;
    } else if (recording) {
        b.playEnabled = false;
        b.recordOn = true;
        b.pauseOn = paused;
        b.pauseEnabled = true;
    }
    return b;
}

TransportKey SoundControllerLogic::transportKey(char32_t c)
{
    // Only these exact characters match; every other key gives None.
    switch (c) {
    case U' ': return TransportKey::PlayOrStop;
    case U'M':
    case U'm': return TransportKey::InsertMarker;
    case U'P':
    case U'p': return TransportKey::Pause;
    default: return TransportKey::None;
    }
}

double SoundControllerLogic::clampVolume(double decibels)
{
    // NaN becomes 0 dB, and infinities clamp to the slider's ends.
    if (std::isnan(decibels)) return 0.0;
    return std::clamp(decibels, kMinVolume, kMaxVolume);
}

std::string SoundControllerLogic::volumeReadout(double decibels)
{
    char buffer[64];
    // Rounding to tenths first lets -0.04 become -0.0, which compares equal to 0.0 and prints
    // without a sign.
    const double shown = std::round(clampVolume(decibels) * 10.0) / 10.0;
    std::snprintf(buffer, sizeof buffer, "%.1f", shown == 0.0 ? 0.0 : shown);   // never "-0.0"
    return buffer;
}

const std::vector<int>& SoundControllerLogic::zoomToTags()
{
    static const std::vector<int> tags = {1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};
    return tags;
}

const std::vector<int>& SoundControllerLogic::amplificationTags()
{
    static const std::vector<int> tags = {1, 2, 4, 8, 16, 32, 64};
    return tags;
}

double SoundControllerLogic::zoomForTag(int tag)
{
    // Zero and negative tags count as 1.
    return ViewGeometry::clampZoom(tag <= 0 ? 1.0 : static_cast<double>(tag));
}

bool SoundControllerLogic::zoomItemChecked(int tag, double zoom)
{
    // Example: zoom 3.6 checks tag 4.
    return std::isfinite(zoom) && std::llround(zoom) == tag;
}

bool SoundControllerLogic::amplificationItemChecked(int tag, double amplification)
{
    // The bound keeps the cast to long long in range; amplification 2.9 checks tag 2.
    return std::isfinite(amplification) && amplification < 1e9 && static_cast<long long>(amplification) == tag;
}

std::pair<double, double> SoundControllerLogic::zoomToSelectionRange(double start, double end)
{
    // Example: 10..30 gives m = 1 and so 9..31; reversed ends give the same.
    const double m = std::fabs(end - start) / 20.0;
    return {std::min(start, end) - m, std::max(start, end) + m};
}

double SoundControllerLogic::zoomIn(double zoom)
{
    return ViewGeometry::clampZoom(zoom * 0.5);
}

double SoundControllerLogic::zoomOut(double zoom)
{
    return ViewGeometry::clampZoom(zoom * 2.0);
}

double SoundControllerLogic::zoomFromSlider(double value)
{
    // This inverts zoomSliderValue: slider value -3 gives zoom 8 before clamping.
    return ViewGeometry::clampZoom(std::pow(2.0, -value));
}

std::string SoundControllerLogic::zoomReadout(double zoom)
{
    char buffer[64];
    // Example: 12.4 shows "12" and 3.5 shows "3.5".
    std::snprintf(buffer, sizeof buffer, zoom >= 10.0 ? "%1.0f" : "%1.1f", zoom);
    return buffer;
}

ScrollerState SoundControllerLogic::scrollerState(ViewGeometry& view, bool* moved)
{
    if (moved) *moved = false;
    const double max = view.maximumTime();
    const double min = view.minimumTime();
    double t1 = view.revealedStartTime();
    const double t2 = view.revealedEndTime();
    const double w = t2 - t1;
    // The start moves back by the overshoot, but not below the minimum, while w keeps the old
    // width.
    if (t2 > max) {
        t1 = std::max(min, t1 - (t2 - max));
        const bool didMove = view.setRevealedStart(t1);
        if (moved) *moved = didMove;
    }
    ScrollerState state;
    const double range = max - min;
    const double proportion = range > 0.0 ? w / range : 1.0;
    // Example: min 0, max 100, width 25, start 30 give value 30 / 75 = 0.4 and proportion 0.25. A
    // disabled scroller keeps value 0 and proportion 1.
    if (proportion < 0.9999 && range - w > 0.0) {
        state.enabled = true;
        state.value = std::clamp((view.revealedStartTime() - min) / (range - w), 0.0, 1.0);
        state.proportion = std::clamp(proportion, 0.0, 1.0);
    }
    return state;
}

double SoundControllerLogic::revealedStartForScrollerValue(double value, const ViewGeometry& view)
{
    const double max = view.maximumTime();
    const double min = view.minimumTime();
    const double w = view.revealedEndTime() - view.revealedStartTime();
    if (std::isnan(value)) value = 0.0;
    // This inverts the value above: 0.4 with the same view gives 0.4 * 75 + 0 = 30.
    return std::clamp(value, 0.0, 1.0) * ((max - w) - min) + min;
}

double SoundControllerLogic::playRange(SoundSelection& selection, double t, double totalTime, int numTracks,
                                       bool loops)
{
    const double start = selection.startTime, end = selection.endTime;
    // A cursor plays every track.
    if (start == end) {
        selection.firstTrack = 0;
        selection.numTracks = numTracks;
    }
    // A cue after the end widens to the whole sound even when looping.
    if (start == end || t > end || (t < start && !loops)) {
        selection.startTime = 0.0;
        selection.endTime = totalTime;
    }
    // The test reads the range as it may have been widened above; a non-finite cue also starts at
    // 0.
    if (selection.duration() <= 0.0 || (!loops && t >= selection.endTime) || !std::isfinite(t)) t = 0.0;
    return t;
}

std::string SoundControllerLogic::stringWithSeconds(double x, int units, double sampleRate)
{
    TimeFormatter formatter;
    formatter.setUnits(units);
    formatter.setSampleRate(sampleRate);
    // Units 4 to 6 show tenths of a frame; any code outside 2 to 8 is shown as clock time in
    // milliseconds.
    switch (units) {
    case 2:
    case 3:
    case 8: return formatter.stringForObjectValue(x).value_or("");
    case 4:
    case 5:
    case 6:
        formatter.setPrecision(0.1);
        return formatter.stringForObjectValue(x).value_or("");
    case 7: {
        formatter.setUnits(7);
        return formatter.stringForObjectValue(x).value_or("");
    }
    default:
        formatter.setUnits(1);
        formatter.setPrecision(0.001);
        return formatter.stringWithTime(x);
    }
}

std::string SoundControllerLogic::statusText(int mode, double sampleRate, double fileSizeBytes)
{
    // Any mode other than 1 shows the sample rate, with a non-finite rate shown as 0.
    if (mode == 1) return FileSizeFormatter::formatter().stringWithDouble(fileSizeBytes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.0f Hz", std::isfinite(sampleRate) ? sampleRate : 0.0);
    return buffer;
}

} // namespace aurovel
