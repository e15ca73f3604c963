#pragma once
// Documents and hand-driven devices for the transport tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../devices/DeviceTestSupport.h"
#include "DocumentBuilder.h"
#include "audio/AudioHardware.h"
#include "document/AudioTrack.h"
#include "document/DocumentWindowController.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

namespace aurovel::test {

// A document of `tracks` tracks of `frames` frames each; track t holds the value t + 1 / 8.
inline std::shared_ptr<SoundDocument> constantDocument(int tracks, int64_t frames)
{
    std::vector<Samples> values;
    for (int t = 0; t < tracks; ++t) values.emplace_back(static_cast<size_t>(frames), static_cast<float>(t + 1) / 8.0f);
    return documentWithTracks(values);
}

// A hardware over a FakeAudioBackend whose cycles the test runs.
struct FakeHardware {
    explicit FakeHardware(bool withInput = true, bool withOutput = true, double rate = 44100.0)
    {
        auto backend = std::make_unique<FakeAudioBackend>();
        fake = backend.get();
        if (withOutput) outputID = fake->add("out", 0, 2, rate);
        if (withInput) inputID = fake->add("in", 1, 2, rate);
        hardware = std::make_unique<AudioHardware>(std::move(backend));
    }
    // Cycles of `frames` frames of constant left and right input.
    void feed(int cycles, uint32_t frames, float left, float right)
    {
        std::vector<float> in(2 * static_cast<size_t>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            in[2 * i] = left;
            in[2 * i + 1] = right;
        }
        std::vector<float> out;
        for (int c = 0; c < cycles; ++c) ASSERT_TRUE(fake->cycle(inputID, frames, in, out));
    }

    FakeAudioBackend* fake = nullptr;
    uint32_t inputID = 0;
    uint32_t outputID = 0;
    std::unique_ptr<AudioHardware> hardware;
};

// Remembers what a document told its window.
class RecordingController : public DocumentWindowController {
public:
    void setNumTracks(uint32_t) override {}
    void reload() override {}
    void updateTransportButtons() override { ++transportUpdates; }
    void playbackDidStop() override { ++playbackStops; }
    void recordingDidStop() override { ++recordingStops; }
    void setSelectionStart(double start, double end) override
    {
        selectionStart = start;
        selectionEnd = end;
        ++selections;
    }

    int transportUpdates = 0;
    int playbackStops = 0;
    int recordingStops = 0;
    int selections = 0;
    double selectionStart = -1.0;
    double selectionEnd = -1.0;
};

inline float decibels(float level)
{
    return std::pow(10.0f, level / 20.0f);
}

} // namespace aurovel::test
