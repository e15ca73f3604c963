#pragma once
// Where a decoder puts one channel of decoded sound, block after block. The
// caller of a decoder hands in a factory that makes one sink per channel, so
// that the decoded sound goes straight to where it is kept (the document keeps
// it in temporary sample files).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class SampleSink {
public:
    virtual ~SampleSink() = default;

    // Appends samples. False (with errorMessage()) when they cannot be stored;
    // the sink then keeps what it had.
    virtual bool append(const float* samples, size_t count) = 0;
    // Called once, after the last append.
    virtual void finish() = 0;
    virtual const std::string& errorMessage() const = 0;
};

using SampleSinkList = std::vector<std::shared_ptr<SampleSink>>;
// Makes the sink of one channel of sound at `sampleRate`; nullptr, with a reason
// in *error, when it cannot.
using SampleSinkFactory = std::function<std::shared_ptr<SampleSink>(double sampleRate, std::string* error)>;

// One sink per channel from `makeSink`; empty, with a reason in *error, when one
// cannot be made.
SampleSinkList makeSampleSinks(const SampleSinkFactory& makeSink, int32_t channels, double sampleRate, std::string* error);

} // namespace aurovel
