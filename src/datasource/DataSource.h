#pragma once
// All audio moves by pull: a consumer holds one data source and asks it, block
// after block, for the next run of frames. Sources are chained; each answers with
// track data produced on demand.
#include <cstdint>
#include <vector>

namespace aurovel {

// One float buffer per track, every buffer holding the same number of frames.
// No answer (null) or an answer without tracks means the source has no more frames.
using TrackData = std::vector<std::vector<float>>;

class DataSource {
public:
    virtual ~DataSource();

    // The next frames: at most `numFrames` per track, fewer only at the end of the
    // data, and null (or no tracks) once none are left. The answer belongs to the
    // source and stays valid until the next request to it or its destruction; a
    // requester that needs the samples longer copies them. The requester may change
    // the samples in place (and may move the buffers out of a DocumentSource's
    // answer, which is made anew on every request).
    virtual TrackData* requestDataWithNumFrames(int32_t numFrames) = 0;

    // The rate at which the consumer will play the frames. Ignored unless a source
    // says otherwise.
    virtual void setOutputSampleRate(double rate);

protected:
    DataSource() = default;
    DataSource(const DataSource&) = default;
    DataSource& operator=(const DataSource&) = default;
};

} // namespace aurovel
