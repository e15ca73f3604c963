#pragma once
// What a converter pulls its input from. Decoders, recorders and the sample-rate
// converter of the processing graph each answer this one request.
#include <cstdint>

namespace aurovel {

class AudioConverterSource {
public:
    virtual ~AudioConverterSource();

    // On entry `ioSize` holds how many input bytes the converter would like. The
    // source points `data` at its bytes (in the converter's input format, whole
    // frames) and sets `ioSize` to the number it supplies, at most the number asked
    // for; 0 means that the input has ended. The bytes stay valid until the current
    // conversion request returns. Returns 0, or a non-zero status that ends the
    // current request without ending the input.
    virtual int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) = 0;
};

} // namespace aurovel
