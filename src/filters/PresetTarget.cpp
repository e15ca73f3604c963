/*
 * Defines the preset-target interface's out-of-line virtual destructor, which does nothing.
 */
#include "filters/PresetTarget.h"

namespace aurovel {

PresetTarget::~PresetTarget() = default;

} // namespace aurovel
