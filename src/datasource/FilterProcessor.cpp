/*
 * Defines the effect processor interface's defaulted virtual destructor.
 */
#include "datasource/FilterProcessor.h"

namespace aurovel {

FilterProcessor::~FilterProcessor() = default;

} // namespace aurovel
