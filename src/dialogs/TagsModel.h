#pragma once
// The tags sheet without its widgets: one text field per tag (title, artist,
// album, date, comment, track), filled from the document, checked, and applied
// as one undo step "Change Tags".
#include <array>
#include <cstddef>
#include <string>

namespace aurovel {

class SoundDocument;

class TagsModel {
public:
    struct Field {
        const char* tag;              // "title": the name under which the tag travels
        const char* label;            // "&Title:", with its mnemonic
        const char* accessibleName;   // "Title"
    };
    static constexpr size_t kFieldCount = 6;
    static const std::array<Field, kFieldCount>& fields();

    // The sheet's title.
    static constexpr const char* kTitle = "Tags";
    // The longest text a tag may hold, in bytes (as far as the file formats take it).
    static constexpr size_t kMaxTagBytes = 65535;

    explicit TagsModel(const SoundDocument& document);

    const std::string& text(size_t field) const { return mTexts.at(field); }
    void setText(size_t field, const std::string& text) { mTexts.at(field) = text; }

    // Whether the texts can be applied: none longer than kMaxTagBytes, none
    // with control characters (line breaks and tabs included: the files keep
    // one line a tag). Otherwise false, with a one-line reason in *error.
    bool check(std::string* error = nullptr) const;
    // Leading and trailing spaces are dropped; an empty text removes its tag.
    // True when the document's tags changed (one undo step, the document
    // edited); false when they are as they were or the texts do not pass check().
    bool apply(SoundDocument& document, std::string* error = nullptr) const;

private:
    std::array<std::string, kFieldCount> mTexts;
};

} // namespace aurovel
