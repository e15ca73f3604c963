/*
 * Builds one sink per channel from a factory and stops at the first sink that cannot be made.
 */
#include "file/SampleSink.h"

namespace aurovel {

SampleSinkList makeSampleSinks(const SampleSinkFactory& makeSink, int32_t channels, double sampleRate, std::string* error)
{
    SampleSinkList sinks;
    for (int32_t c = 0; c < channels; ++c) {
        std::string reason;
        // A null factory counts as a failure, with an empty reason.
        auto sink = makeSink ? makeSink(sampleRate, &reason) : nullptr;
        if (!sink) {
            if (error) *error = "no temporary file for the decoded sound: " + reason;
            return {};
        }
        sinks.push_back(std::move(sink));
    }
    return sinks;
}

} // namespace aurovel
