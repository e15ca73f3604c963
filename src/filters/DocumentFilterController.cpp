/*
 * Implements the controller callbacks for a shared document with no window. A run's selection is
 * recorded rather than shown, progress sheets come from the optional factory, and an optional
 * fixed name replaces each action name.
 */
#include "filters/DocumentFilterController.h"

#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

DocumentFilterController::DocumentFilterController(std::shared_ptr<SoundDocument> document, SheetFactory makeSheet)
    : mDocument(std::move(document)), mMakeSheet(std::move(makeSheet))
{
}

DocumentFilterController::~DocumentFilterController() = default;

void DocumentFilterController::setSelectionStart(double start, double end)
{
    SoundSelection selection;
    selection.startTime = start;
    selection.endTime = end;
    selection.firstTrack = 0;
    // The selection always spans every track from track 0; without a document it covers no tracks.
    selection.numTracks = mDocument ? static_cast<int32_t>(mDocument->countOfTracks()) : 0;
    mSelection = selection;
}

std::unique_ptr<ProgressSheet> DocumentFilterController::makeProgressSheet()
{
    if (mMakeSheet) {
        // A factory that returns null also falls back to the plain sheet.
        if (auto sheet = mMakeSheet()) return sheet;
    }
    return std::make_unique<ProgressSheet>();
}

std::string DocumentFilterController::actionNameForFilter(const std::string& filterName)
{
    return mActionName ? *mActionName : filterName;
}

} // namespace aurovel
