#pragma once
// Mixes any number of tracks to a left and a right track: each input track is
// scaled by its component's left and right gain and summed into the two outputs.
#include <memory>
#include <vector>

#include "datasource/DataSource.h"
#include "values/MixerComponent.h"

namespace aurovel {

class AudioMixer : public DataSource {
public:
    AudioMixer();

    // One component per input track, in track order, before the first request.
    void addComponent(const MixerComponent& component) { mComponents.push_back(component); }
    const std::vector<MixerComponent>& components() const { return mComponents; }
    void setSource(std::shared_ptr<DataSource> source) { mSource = std::move(source); }
    const std::shared_ptr<DataSource>& source() const { return mSource; }

    // Left then right, always the same two buffers; null when there is no source,
    // the source has nothing more, or its track count differs from the number of
    // components.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    std::vector<MixerComponent> mComponents;
    TrackData mOutputArray;   // exactly two buffers: left, right
    std::shared_ptr<DataSource> mSource;
};

} // namespace aurovel
