#include "codec/AudioConverterSource.h"

namespace aurovel {

AudioConverterSource::~AudioConverterSource() = default;

} // namespace aurovel
