#pragma once
// The options sheet of a save through an encoder (MP3, FLAC, Ogg Vorbis, Opus,
// MPEG-4 AAC) without its widgets: one field per option the type takes, shown with
// the document's choice or the default, a pop-up for a choice among values and a
// typed value with its range otherwise. OK checks every field and, when all are
// good, keeps them in the document's settings for this save and the Saves after
// it; a bad value refuses OK with a one-line reason naming the option.
#include <cstdint>
#include <string>
#include <vector>

#include "file/Metadata.h"

namespace aurovel {

class SoundDocument;

class EncoderOptionsForm {
public:
    struct Field {
        std::string name;                  // "quality"
        std::string label;                 // "&Quality:"
        std::string value;                 // the text shown
        std::vector<std::string> choices;  // a pop-up's items; empty for a typed value
        std::string range;                 // "0 to 9"
    };

    EncoderOptionsForm(std::string type, MetadataPtr metadata, int32_t sampleSize);
    explicit EncoderOptionsForm(const SoundDocument& document, const std::string& type);

    // Whether a save of `document` as `type` asks for these options now: the type
    // is saved through an encoder and the document still wants its options asked.
    static bool wanted(const SoundDocument& document, const std::string& type);

    const std::string& type() const { return mType; }
    std::string title() const;                 // "MP3 Audio Options"
    const std::vector<Field>& fields() const { return mFields; }
    // What a pop-up shows for one of its choices ("Variable bit rate (VBR)" for
    // the mode "vbr"); the choice itself where it reads well as it is.
    static std::string choiceTitle(const std::string& name, const std::string& choice);
    // Unknown names change nothing.
    void setValue(const std::string& name, const std::string& value);
    std::string value(const std::string& name) const;
    // An MP3's quality applies to VBR, its bit rate to CBR.
    bool isEnabled(const std::string& name) const;

    // The settings with every field taken; false with the reason in *error.
    bool validate(MetadataPtr* result, std::string* error) const;
    // OK: validates, then the document keeps the settings and is not asked again
    // until the next Save As. False (document unchanged) when a field is bad.
    bool apply(SoundDocument& document, std::string* error) const;

private:
    std::string mType;
    MetadataPtr mMetadata;
    std::vector<Field> mFields;
};

} // namespace aurovel
