#pragma once
// Changing a document's tags (the "tag ..." entries of its metadata) as an
// undoable step, for the tags sheet and for scripts.
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

class SoundDocument;

class TagEdit {
public:
    using Tags = std::vector<std::pair<std::string, std::string>>;

    // The name of the undo step.
    static constexpr const char* kActionName = "Change Tags";

    // Replaces all the document's tags by `tags` (names outside title, artist,
    // album, date, comment and track, and empty values, are dropped): one undo
    // step named kActionName, which leaves the document edited. Nothing happens,
    // and false is answered, when the tags stay as they are.
    static bool changeTags(SoundDocument& document, const Tags& tags);

private:
    // Sets the tags, registering the inverse (which registers its own).
    static void setTagsUndoably(SoundDocument& document, const Tags& tags);
};

} // namespace aurovel
