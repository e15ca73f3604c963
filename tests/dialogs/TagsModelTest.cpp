/*
 * Checks the model behind the tags dialog. It covers the fixed list of fields, reading tag values
 * into texts, and editing them with setText(). check() validates the texts, and apply() turns them
 * into one undoable metadata change. Each case starts from a document whose metadata holds a
 * non-tag entry plus the given tags, with an empty undo history marked as saved. That lets the
 * tests assert exactly when the document becomes edited and whether an undo step exists. Rejected
 * texts must leave the tags and undo history untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "DocumentBuilder.h"
#include "dialogs/TagsModel.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;
using Texts = std::array<std::string, TagsModel::kFieldCount>;

// Builds a one-track, two-frame document. Its metadata holds a "compression type" entry plus the
// given tags. Undo is cleared and the document marked saved afterwards, so setting up metadata
// neither counts as an edit nor leaves an undo step.
std::shared_ptr<SoundDocument> documentWithTags(const Tags& tags)
{
    auto document = documentWithTracks({{0.0f, 0.5f}}, 8000.0);
    document->setMetadata(metadataWithTags(metadataWith(nullptr, "compression type", std::string("NONE")), tags));
    document->undoManager().removeAllActions();
    document->undoManager().markSaved();
    return document;
}

} // namespace

TEST(TagsModel, FieldsComeInTheOrderTagsAreWrittenWithLabelsAndNames)
{
    std::vector<std::string> tags, labels, names;
    // fields() is read in order, so these vectors also check the order the model writes tags in.
    for (const auto& field : TagsModel::fields()) {
        tags.emplace_back(field.tag);
        labels.emplace_back(field.label);
        names.emplace_back(field.accessibleName);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"title", "artist", "album", "date", "comment", "track"}));
    // No shortcut letter after '&' repeats: A&lbum and T&rack avoid the A of Artist and the T of
    // Title.
    EXPECT_EQ(labels, (std::vector<std::string>{"&Title:", "&Artist:", "A&lbum:", "&Date:", "&Comment:", "T&rack:"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Artist", "Album", "Date", "Comment", "Track"}));
}

TEST(TagsModel, ApplyReplacesTheTagsAsOneUndoStep)
{
    const Tags before = {{"title", "Old"}, {"comment", "note"}};
    struct Case {
        const char* name;
        Texts texts;      // as typed into the fields
        bool changed;
        Tags after;
    };
    // Each case lists the six field texts in fields() order: title, artist, album, date, comment,
    // track. Surrounding spaces are trimmed before comparing, so "  Old " equals "Old" and changes
    // nothing.
    const Case cases[] = {
        {"as they were", {"Old", "", "", "", "note", ""}, false, before},
        {"spaces around are dropped", {"  Old ", " ", "", "", "note  ", ""}, false, before},
        {"new and changed", {"New", "Ann", "Songs", "2024", "note", "3"}, true,
         {{"title", "New"}, {"artist", "Ann"}, {"album", "Songs"}, {"date", "2024"}, {"comment", "note"}, {"track", "3"}}},
        {"emptied fields remove their tags", {"", "", "", "", "", ""}, true, {}},
        {"any characters beyond ASCII", {"Über ♪ 日本", "", "", "", "note", "1/12"}, true,
         {{"title", "Über ♪ 日本"}, {"comment", "note"}, {"track", "1/12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithTags(before);
        TagsModel model(*document);
        // The fields start from the document's tags: index 0 is title, 4 is comment, and an absent
        // tag reads as empty.
        EXPECT_EQ(model.text(0), "Old");
        EXPECT_EQ(model.text(4), "note");
        EXPECT_EQ(model.text(1), "");
        for (size_t i = 0; i < c.texts.size(); ++i) model.setText(i, c.texts[i]);
        std::string error;
        EXPECT_TRUE(model.check(&error)) << error;
        // apply() returns true only when the tags actually differ from what the document had.
        EXPECT_EQ(model.apply(*document, &error), c.changed);
        EXPECT_EQ(tagsOfMetadata(document->metadata()), c.after);
        // Other metadata stays.
        EXPECT_NE(document->metadata()->find("compression type"), document->metadata()->end());
        // The document counts as edited exactly when apply() changed something, because
        // documentWithTags marked it saved.
        EXPECT_EQ(document->isDocumentEdited(), c.changed);
        // An apply that changes nothing must not leave an empty undo step.
        if (!c.changed) {
            EXPECT_FALSE(document->undoManager().canUndo());
            continue;
        }
        EXPECT_EQ(document->undoManager().undoActionName(), "Change Tags");
        // Undo brings back the old tags and the saved, unedited state. Redo then reapplies the new
        // tags.
        document->undoManager().undo();
        EXPECT_EQ(tagsOfMetadata(document->metadata()), before);
        EXPECT_FALSE(document->isDocumentEdited());
        document->undoManager().redo();
        EXPECT_EQ(tagsOfMetadata(document->metadata()), c.after);
    }
}

TEST(TagsModel, RefusesTextsTheFilesCannotHoldAndChangesNothing)
{
    struct Case {
        const char* name;
        size_t field;
        std::string text;
        std::string reason;   // part of the message
    };
    // Each case puts a text the file cannot hold into one field. The expected message names that
    // field, for example "The Comment" for field 4. The NUL case passes a length of 3 so the
    // string keeps its embedded zero byte.
    const Case cases[] = {
        {"a line break", 4, "two\nlines", "The Comment holds a line break"},
        {"a tab", 0, "a\tb", "The Title holds"},
        {"a NUL", 5, std::string("1\0002", 3), "The Track holds"},
        {"too long", 2, std::string(TagsModel::kMaxTagBytes + 1, 'x'), "The Album is too long (65535 bytes at most)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithTags({{"title", "Old"}});
        TagsModel model(*document);
        model.setText(c.field, c.text);
        std::string error;
        EXPECT_FALSE(model.check(&error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // apply() refuses the same text on its own, so a caller that skips check() still changes
        // nothing.
        EXPECT_FALSE(model.apply(*document, &error));
        EXPECT_EQ(tagsOfMetadata(document->metadata()), (Tags{{"title", "Old"}}));
        EXPECT_FALSE(document->undoManager().canUndo());
    }
    // The longest text that fits is taken.
    auto document = documentWithTags({});
    TagsModel model(*document);
    // Exactly kMaxTagBytes bytes is allowed, so the limit is inclusive. check() also works without
    // an error pointer.
    model.setText(2, std::string(TagsModel::kMaxTagBytes, 'x'));
    EXPECT_TRUE(model.check());
    EXPECT_TRUE(model.apply(*document));
}
