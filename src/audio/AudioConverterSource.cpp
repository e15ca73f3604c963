/*
 * Gives AudioConverterSource its destructor, defaulted out of line.
 */
#include "audio/AudioConverterSource.h"

namespace aurovel {

AudioConverterSource::~AudioConverterSource() = default;

} // namespace aurovel
