// The fields of the encoder options sheet: their defaults for each type and
// document sample size, and what OK does with good and bad values.
#include <gtest/gtest.h>

#include "dialogs/EncoderOptionsForm.h"
#include "document/SoundDocument.h"
#include "file/EncoderOptions.h"

using namespace aurovel;

// The FLAC bit depth default follows the document's sample size: 8 and 16 give 16, while 24 and 32
// give 24. Wave has no fields. Field order is checked as well as the values.
TEST(EncoderOptionsForm, FieldsStartAtTheDefaults)
{
    struct Case {
        const char* type;
        int32_t sampleSize;
        std::vector<std::pair<std::string, std::string>> fields;
    } const cases[] = {
        {"MP3 Audio", 16, {{"mode", "vbr"}, {"quality", "2"}, {"bitrate", "192k"}}},
        {"FLAC Audio", 16, {{"bits", "16"}, {"level", "5"}}},
        {"FLAC Audio", 8, {{"bits", "16"}, {"level", "5"}}},
        {"FLAC Audio", 24, {{"bits", "24"}, {"level", "5"}}},
        {"FLAC Audio", 32, {{"bits", "24"}, {"level", "5"}}},
        {"Ogg Vorbis Audio", 16, {{"quality", "5"}}},
        {"Opus Audio", 16, {{"bitrate", "128k"}}},
        {"MPEG-4 AAC Audio", 24, {{"bitrate", "192k"}}},
        {"Wave Audio", 16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.sampleSize));
        // Built with a null second argument and only a sample size, without a document.
        const EncoderOptionsForm form(c.type, nullptr, c.sampleSize);
        // Asserted so that the indexed loop below never reads past either list.
        ASSERT_EQ(form.fields().size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(form.fields()[i].name, c.fields[i].first);
            EXPECT_EQ(form.fields()[i].value, c.fields[i].second);
        }
    }
}

// Each case sets one field and presses OK. A good value is stored in the document, and the flag
// that shows the options window on save is cleared. A bad value leaves that flag set and returns
// an error naming the field.
TEST(EncoderOptionsForm, OkKeepsGoodValuesAndRefusesBadOnes)
{
    struct Case {
        const char* type;
        const char* name;
        const char* value;
        bool taken;
    } const cases[] = {
        {"MP3 Audio", "quality", "0", true},       {"MP3 Audio", "quality", "9.5", false},
        {"MP3 Audio", "quality", "nan", false},    {"FLAC Audio", "bits", "24", true},
        {"FLAC Audio", "bits", "20", false},       {"FLAC Audio", "level", "8", true},
        {"FLAC Audio", "level", "-1", false},      {"Opus Audio", "bitrate", "510k", true},
        {"Opus Audio", "bitrate", "1e300", false}, {"Ogg Vorbis Audio", "quality", "-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name + "=" + c.value);
        // A fresh document per case, so no value accepted earlier carries over.
        SoundDocument document;
        // Set beforehand so the test can see apply clear it on success and leave it on refusal.
        document.setShowOptionsWindowOnSave(true);
        EncoderOptionsForm form(document, c.type);
        form.setValue(c.name, c.value);
        std::string error;
        EXPECT_EQ(form.apply(document, &error), c.taken) << error;
        EXPECT_EQ(document.showOptionsWindowOnSave(), !c.taken);
        if (!c.taken) {
            // The error text must contain the field's name.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
            continue;
        }
        // Reopened, the form shows what was taken.
        EXPECT_EQ(EncoderOptionsForm(document, c.type).value(c.name), c.value);
        // The stored metadata must also be accepted by the encoder setup for this type and the
        // document's sample size.
        EXPECT_TRUE(EncoderOptions::setup(c.type, document.metadata(), document.sampleSize(), &error)) << error;
    }
}
