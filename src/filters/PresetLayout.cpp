/*
 * Converts effect settings to and from a fixed binary preset format. A file holds a big-endian
 * 32-bit code and version, then one entry per PresetField in order: a double, a float, a 32-bit
 * integer, a one-byte flag, or a trailing run of doubles. encode() asks a lookup for each field's
 * user-default key and writes the value scaled. decode() checks the header and length, reads each
 * field back divided by the same scale, and hands out entries keyed the same way, with the list
 * index the field came from. standardLayouts() holds the known layouts, which are found by folder
 * name.
 */
#include "filters/PresetLayout.h"

#include <cmath>

#include "foundation/BigEndianInputStream.h"
#include "foundation/BigEndianOutputStream.h"

namespace aurovel {

namespace {

// The code and the version, four bytes each.
constexpr size_t kHeaderSize = 8;

// Bytes a field takes in the file. A point list counts 0 because its length comes from the file
// size, so decode()'s length check covers only the other fields.
size_t fieldSize(PresetFieldType type, bool floatsAsDoubles)
{
    switch (type) {
    case PresetFieldType::Double:
        return 8;
    case PresetFieldType::Float:
        // Files of a listed double variant store every Float field in 8 bytes.
        return floatsAsDoubles ? 8 : 4;
    case PresetFieldType::Integer:
        return 4;
    case PresetFieldType::Boolean:
        return 1;
    case PresetFieldType::PointList:
        return 0;
    }
    return 0;
}

int32_t clampedInteger(double v)
{
    // NaN has no integer value, so it becomes 0, and values past either end clamp to that end.
    // Other values truncate toward zero: 3.7 gives 3 and -3.7 gives -3.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string codeText(FourCharCode code)
{
    return "\"" + fourCCToString(code) + "\"";
}

// By default the scale is 1 and the list index is -1, which means the whole value rather than one
// list element.
PresetField field(const char* key, PresetFieldType type, double scale = 1.0, int32_t listIndex = -1)
{
    return PresetField{key, type, scale, listIndex};
}

} // namespace

std::vector<uint8_t> PresetLayout::encode(const ValueLookup& valueForKey) const
{
    BigEndianOutputStream out;
    out.writeInteger(static_cast<int32_t>(code));
    out.writeInteger(version);
    for (const PresetField& f : fields) {
        // Without a lookup, every field is written from a default value, the number 0.
        const ParameterValue value = valueForKey ? valueForKey(f.defaultsKey) : ParameterValue();
        double v = value.number();
        // A field with a list index writes one element of the list, or 0 when the index is past
        // its end. The ten 10 Band fields take elements 1 to 10, so element 0 never reaches the
        // file.
        if (f.listIndex >= 0) {
            const auto& list = value.list();
            v = static_cast<size_t>(f.listIndex) < list.size() ? list[static_cast<size_t>(f.listIndex)] : 0.0;
        }
        switch (f.type) {
        case PresetFieldType::Double:
            // An attack of 0.25 with scale 1000 is written as 250, and decode() divides by 1000
            // again.
            out.writeDouble(v * f.scale);
            break;
        case PresetFieldType::Float:
            out.writeFloat(static_cast<float>(v * f.scale));
            break;
        case PresetFieldType::Integer:
            out.writeInteger(clampedInteger(v * f.scale));
            break;
        case PresetFieldType::Boolean:
            // Flags ignore the list index and the scale and are written as a byte holding 1 or 0.
            out.writeBoolean(value.boolean() ? 1 : 0);
            break;
        case PresetFieldType::PointList:
            // No count is written; decode() takes the list's length from everything that follows
            // the header.
            for (double element : value.list()) out.writeDouble(element * f.scale);
            break;
        }
    }
    return out.data();
}

bool PresetLayout::decode(const std::vector<uint8_t>& data, std::vector<PresetEntry>& entries, std::string* error) const
{
    const auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Files over kMaximumSize are refused, as are files under 8 bytes, so the header reads below
    // stay within the data.
    if (data.size() > kMaximumSize) return refuse("the preset file is too large");
    if (data.size() < kHeaderSize) return refuse("the preset file is too short to hold a header");

    BigEndianInputStream in(data);
    const auto fileCode = static_cast<FourCharCode>(in.readInteger());
    const int32_t fileVersion = in.readInteger();
    bool floatsAsDoubles = false;
    // A header that differs is accepted only if it matches an entry of doubleVariants, and such a
    // file is read with every Float field as a double. For Flanger, a variant file needs 8 + 5 x 8
    // + 4 = 52 bytes instead of 8 + 5 x 4 + 4 = 32.
    if (fileCode != code || fileVersion != version) {
        bool known = false;
        for (const auto& [variantCode, variantVersion] : doubleVariants) {
            if (variantCode == fileCode && variantVersion == fileVersion) known = true;
        }
        if (!known) {
            return refuse("the preset file is of another kind (" + codeText(fileCode) + " version " +
                          std::to_string(fileVersion) + ", expected " + codeText(code) + " version " +
                          std::to_string(version) + ")");
        }
        floatsAsDoubles = true;
    }

    // Checking the whole length up front means the fixed-size reads below never run past the data.
    size_t needed = kHeaderSize;
    for (const PresetField& f : fields) {
        needed += fieldSize(f.type, floatsAsDoubles);
    }
    if (data.size() < needed) {
        return refuse("the preset file is shorter than its layout (" + std::to_string(data.size()) + " bytes, " +
                      std::to_string(needed) + " needed)");
    }

    // Entries are gathered here and appended to entries only once every field has been read, so a
    // refused file leaves the caller's entries as they were.
    std::vector<PresetEntry> read;
    const auto finite = [&](double v, const PresetField& f) {
        if (std::isfinite(v)) return true;
        if (error) *error = "the preset file holds a value that is not a finite number (" + f.defaultsKey + ")";
        return false;
    };
    for (const PresetField& f : fields) {
        switch (f.type) {
        case PresetFieldType::Double:
        case PresetFieldType::Float: {
            const bool wide = f.type == PresetFieldType::Double || floatsAsDoubles;
            const double stored = wide ? in.readDouble() : static_cast<double>(in.readFloat());
            if (!finite(stored, f)) return false;
            read.push_back({f.defaultsKey, f.listIndex, ParameterValue(stored / f.scale)});
            break;
        }
        case PresetFieldType::Integer:
            // A 32-bit integer is always finite, so it needs no check; with scale 1 it comes back
            // as a whole number.
            read.push_back({f.defaultsKey, f.listIndex, ParameterValue(static_cast<double>(in.readInteger()) / f.scale)});
            break;
        case PresetFieldType::Boolean: {
            const uint8_t b = in.readBoolean();
            // Any byte above 1 is refused rather than read as true.
            if (b > 1) return refuse("the preset file holds a flag that is neither 0 nor 1 (" + f.defaultsKey + ")");
            read.push_back({f.defaultsKey, f.listIndex, ParameterValue(b == 1)});
            break;
        }
        case PresetFieldType::PointList: {
            // Everything after the header: k doubles, at least two, taken in pairs.
            const size_t k = data.size() / 8 - 1;
            if (k < 2) return refuse("the preset file holds fewer than two numbers");
            std::vector<double> points;
            points.reserve(k - k % 2);
            // An odd count leaves its last number unread: 48 bytes give k = 5, which are read as
            // two pairs.
            for (size_t i = 0; i + 1 < k; i += 2) {
                const double x = in.readDouble();
                const double y = in.readDouble();
                if (!finite(x, f) || !finite(y, f)) return false;
                points.push_back(x / f.scale);
                points.push_back(y / f.scale);
            }
            read.push_back({f.defaultsKey, f.listIndex, ParameterValue(std::move(points))});
            break;
        }
        }
    }
    entries.insert(entries.end(), read.begin(), read.end());
    return true;
}

const std::vector<PresetLayout>& PresetLayout::standardLayouts()
{
    using T = PresetFieldType;
    // Flanger and Chorus share one code and version, so decode() accepts either's file for both;
    // only the folder a preset is found in tells them apart. Fields with scale 1000 are stored
    // multiplied by 1000 and divided again on reading.
    static const std::vector<PresetLayout> layouts{
        {"Compressor", fourCC("comp"), 200,
         {field("filter.compressor.threshold", T::Double), field("filter.compressor.attack", T::Double, 1000.0),
          field("filter.compressor.release", T::Double, 1000.0), field("filter.compressor.ratio", T::Double),
          field("filter.compressor.postGain", T::Double), field("filter.compressor.postGainAutomatic", T::Boolean),
          field("filter.compressor.rms", T::Boolean)},
         {}, ""},
        {"Expander", fourCC("expn"), 200,
         {field("filter.expander.threshold", T::Double), field("filter.expander.attack", T::Double, 1000.0),
          field("filter.expander.release", T::Double, 1000.0), field("filter.expander.ratio", T::Double),
          field("filter.expander.rms", T::Boolean)},
         {}, "-[Expander loadPresetData:] Invalid preset file"},
        {"Noise Gate", fourCC("nois"), 200,
         {field("filter.noiseGate.threshold", T::Double), field("filter.noiseGate.attack", T::Double, 1000.0),
          field("filter.noiseGate.release", T::Double, 1000.0), field("filter.noiseGate.rms", T::Boolean)},
         {}, "-[NoiseGate loadPresetData:] Invalid preset file"},
        {"Noise Reduction", fourCC("nred"), 100,
         {field("filter.noiseReduction.reduction", T::Double), field("filter.noiseReduction.sensitivity", T::Double),
          field("filter.noiseReduction.frequencySmoothing", T::Integer),
          field("filter.noiseReduction.attack", T::Double), field("filter.noiseReduction.release", T::Double)},
         {}, ""},
        {"Click Removal", fourCC("clik"), 100,
         {field("filter.clickRemoval.threshold", T::Double), field("filter.clickRemoval.maxWidth", T::Double)},
         {}, ""},
        {"Delay", fourCC("dlay"), 200,
         {field("filter.delayEcho.dryMix", T::Double), field("filter.delayEcho.wetMix", T::Double),
          field("filter.delayEcho.delay", T::Double, 1000.0), field("filter.delayEcho.feedback", T::Boolean)},
         {}, "-[DelayEcho loadPresetData:] Invalid preset file"},
        {"Flanger", fourCC("flan"), 220,
         {field("filter.flanger.dryMix", T::Float), field("filter.flanger.wetMix", T::Float),
          field("filter.flanger.speed", T::Float), field("filter.flanger.delay", T::Float),
          field("filter.flanger.sweepDepth", T::Float), field("filter.flanger.waveformShape", T::Integer)},
         {{fourCC("flng"), 200}, {fourCC("chor"), 200}}, ""},
        {"Chorus", fourCC("flan"), 220,
         {field("filter.chorus.dryMix", T::Float), field("filter.chorus.wetMix", T::Float),
          field("filter.chorus.speed", T::Float), field("filter.chorus.delay", T::Float),
          field("filter.chorus.sweepDepth", T::Float), field("filter.chorus.waveformShape", T::Integer)},
         {{fourCC("flng"), 200}, {fourCC("chor"), 200}}, ""},
        {"Reverb", fourCC("rvrb"), 200,
         {field("filter.reverb.roomSize", T::Double), field("filter.reverb.decay", T::Double, 1000.0),
          field("filter.reverb.color", T::Double), field("filter.reverb.level", T::Double)},
         {}, ""},
        {"Graphic EQ -  3 Band", fourCC("eq03"), 200,
         {field("filter.eq3band.low", T::Double), field("filter.eq3band.mid", T::Double),
          field("filter.eq3band.high", T::Double), field("filter.eq3band.gain", T::Double)},
         {}, ""},
        {"Graphic EQ - 10 Band", fourCC("eq10"), 200,
         {field("filter.eq10band.levels", T::Double, 1.0, 1), field("filter.eq10band.levels", T::Double, 1.0, 2),
          field("filter.eq10band.levels", T::Double, 1.0, 3), field("filter.eq10band.levels", T::Double, 1.0, 4),
          field("filter.eq10band.levels", T::Double, 1.0, 5), field("filter.eq10band.levels", T::Double, 1.0, 6),
          field("filter.eq10band.levels", T::Double, 1.0, 7), field("filter.eq10band.levels", T::Double, 1.0, 8),
          field("filter.eq10band.levels", T::Double, 1.0, 9), field("filter.eq10band.levels", T::Double, 1.0, 10)},
         {}, "-[Eq10Band loadPresetData:] Invalid preset file"},
        {"Graphic Equalizer", fourCC("grEQ"), 200, {field("filter.graphicEqualizer.dataPoints", T::PointList)}, {},
         "-[GraphicEqualizer loadPresetData:] Invalid preset file"},
        {"Fade Special", fourCC("fade"), 200, {field("filter.fadeSpecial.dataPoints", T::PointList)}, {},
         "-[FadeSpecial loadPresetData:] Invalid preset file"},
        // Loudness and time stretching.
        {"Loudness Normalize", fourCC("lnrm"), 100,
         {field("filter.loudnessNormalize.target", T::Double), field("filter.loudnessNormalize.peakCeiling", T::Double)},
         {}, ""},
        {"Change Tempo", fourCC("tmpo"), 100, {field("filter.changeTempo.tempo", T::Double)}, {}, ""},
        {"Change Pitch", fourCC("ptch"), 100, {field("filter.changePitch.semitones", T::Double)}, {}, ""},
    };
    return layouts;
}

const PresetLayout* PresetLayout::standardLayoutForFolder(const std::string& folder)
{
    // A linear search in which the first layout whose folder matches wins; an unknown folder gives
    // null.
    for (const PresetLayout& layout : standardLayouts()) {
        if (layout.folder == folder) return &layout;
    }
    return nullptr;
}

} // namespace aurovel
