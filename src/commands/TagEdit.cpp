#include "commands/TagEdit.h"

#include "document/SoundDocument.h"
#include "file/Metadata.h"

namespace aurovel {

void TagEdit::setTagsUndoably(SoundDocument& document, const Tags& tags)
{
    // Only the tags go back on undo: other metadata (format settings chosen by a
    // save in between) stays as it is.
    const Tags previous = tagsOfMetadata(document.metadata());
    document.undoManager().registerUndo([&document, previous] { setTagsUndoably(document, previous); });
    document.setMetadata(metadataWithTags(document.metadata(), tags));
}

bool TagEdit::changeTags(SoundDocument& document, const Tags& tags)
{
    const MetadataPtr changed = metadataWithTags(document.metadata(), tags);
    if (tagsOfMetadata(changed) == tagsOfMetadata(document.metadata())) return false;
    setTagsUndoably(document, tagsOfMetadata(changed));
    document.undoManager().setActionName(kActionName);
    return true;
}

} // namespace aurovel
