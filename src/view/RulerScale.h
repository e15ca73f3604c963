#pragma once
// The ticks and labels of a time ruler for the part of the sound a view shows,
// in every ruler unit (codes as for TimeFormatter), and the texts of the
// amplitude ruler. Each labelled tick is `width` pixels from the next and is
// split into `divisions` by minor ticks. Pixel positions are those of the view
// (pixel 0 = time 0), not relative to its left edge.
#include <cstdint>
#include <string>
#include <vector>

namespace aurovel {

class ViewGeometry;

struct RulerTick {
    double time = 0.0;   // seconds
    double left = 0.0;   // pixels
    std::string label;
};

class RulerScale {
public:
    static constexpr size_t kMaxTicks = 4096;

    double unit = 0.0;    // seconds between labelled ticks
    double width = 0.0;   // pixels between labelled ticks
    int divisions = 0;
    std::vector<RulerTick> ticks;

    // The ticks a ruler above `geometry` draws in `units`; none for an unknown
    // code or an empty view.
    static RulerScale forView(int units, const ViewGeometry& geometry);

    // The unit and divisions for each kind of ruler (s: seconds some fixed
    // number of pixels covers, as the drawers below compute it).
    static void timeUnit(double s, double& unit, int& divisions);
    // fps 30, 25 or 24; any other rate logs "Unsupported frame rate" and uses s.
    static void timeFramesUnit(double s, double fps, double& unit, int& divisions);
    static void feetFramesUnit(double feet, double& unit, int& divisions);

    // Minor tick i of d reaches half the ruler's height (d is 3 or 5, or i is
    // the middle of an even d), else a quarter.
    static bool isHalfTick(int i, int divisions);

    // Where each label goes on a ruler `rulerWidth` pixels wide, given its
    // tick's x (relative to the ruler's left edge) and the label's width, ticks
    // in order: 2 pixels right of its tick, moved in so that no label is cut at
    // either edge. Ticks off the ruler, and labels that would then come within
    // 4 pixels of the one before, get none (NaN).
    static std::vector<double> labelPositions(const std::vector<double>& tickX, const std::vector<double>& labelWidth,
                                              double rulerWidth);
    // The pixel size of the track names in bands `bandHeight` high, at most
    // `preferred`; 0 when the bands are too thin for a legible name.
    static int trackNamePixels(double bandHeight, int preferred);

    // Amplitude ruler texts: track names from the top ("-"; "L" "R"; "1L" "1R"
    // "2L" ...), the ±0.5 guide label in dB ("6" at amplification 1) and the
    // scale label ("2x").
    static std::vector<std::string> trackNames(int numTracks);
    // The same from speaker positions (a WAVE channel mask, lowest bit first:
    // "L" "R" "C" "LFE" "Ls" "Rs" ...) when the mask names one per track; the
    // names above otherwise.
    static std::vector<std::string> trackNames(int numTracks, uint32_t channelMask);
    static std::string guideLabel(double amplification);
    static std::string scaleLabel(double amplification);
};

} // namespace aurovel
