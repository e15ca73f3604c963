/*
 * Loads a document's tags into six text fields, checks them and applies them as one tag change.
 * The constructor copies values whose tag name matches a field, check limits each text's length
 * and control bytes, and apply trims every field and hands all six to TagEdit::changeTags.
 */
#include "dialogs/TagsModel.h"

#include "commands/TagEdit.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"

namespace aurovel {

namespace {

std::string trimmed(const std::string& text)
{
    // Only spaces are trimmed; text of spaces alone becomes empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

const std::array<TagsModel::Field, TagsModel::kFieldCount>& TagsModel::fields()
{
    static const std::array<Field, kFieldCount> kFields{{
        {"title", "&Title:", "Title"},
        {"artist", "&Artist:", "Artist"},
        {"album", "A&lbum:", "Album"},
        {"date", "&Date:", "Date"},
        {"comment", "&Comment:", "Comment"},
        {"track", "T&rack:", "Track"},
    }};
    return kFields;
}

TagsModel::TagsModel(const SoundDocument& document)
{
    for (const auto& [name, value] : tagsOfMetadata(document.metadata())) {
        for (size_t i = 0; i < kFieldCount; ++i) {
            // Tags outside the six are ignored; for a repeated name the last value stays.
            if (name == fields()[i].tag) mTexts[i] = value;
        }
    }
}

bool TagsModel::check(std::string* error) const
{
    for (size_t i = 0; i < kFieldCount; ++i) {
        const std::string name = fields()[i].accessibleName;
        const std::string& text = mTexts[i];
        // The limit counts bytes of the untrimmed text.
        if (text.size() > kMaxTagBytes) {
            if (error) *error = "The " + name + " is too long (" + std::to_string(kMaxTagBytes) + " bytes at most).";
            return false;
        }
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Tabs and line breaks are refused here; bytes of 0x80 and above pass, so UTF-8 text
            // is kept.
            if (byte < 0x20 || byte == 0x7F) {
                if (error) *error = "The " + name + " holds a line break or another control character.";
                return false;
            }
        }
    }
    return true;
}

bool TagsModel::apply(SoundDocument& document, std::string* error) const
{
    if (!check(error)) return false;
    TagEdit::Tags tags;
    // Every field is passed, empty ones included.
    for (size_t i = 0; i < kFieldCount; ++i) tags.emplace_back(fields()[i].tag, trimmed(mTexts[i]));
    return TagEdit::changeTags(document, tags);
}

} // namespace aurovel
