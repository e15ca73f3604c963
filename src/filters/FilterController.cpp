/*
 * Default answers for the window interface: the rate comes from the document, and the undo step is
 * named after the effect.
 */
#include "filters/FilterController.h"

#include "document/SoundDocument.h"

namespace aurovel {

FilterController::~FilterController() = default;

double FilterController::sampleRate()
{
    SoundDocument* d = document();
    // Without a document the rate is 0.0, which cutoff checks such as FilterFIR::cutoffProblem
    // report as unusable.
    return d ? d->sampleRate() : 0.0;
}

std::string FilterController::actionNameForFilter(const std::string& filterName)
{
    return filterName;
}

} // namespace aurovel
