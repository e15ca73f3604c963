/*
 * A marker keeps an ident, a frame position and an optional name. Changing the position or the
 * name posts "markersDidChange" with the marker's document as sender, and the comparisons give -1,
 * 0 or 1 for sorting.
 */
#include "values/AudioMarker.h"

#include "foundation/NotificationCenter.h"

namespace aurovel {

AudioMarker::AudioMarker(int32_t ident, int64_t position, std::optional<std::string> name)
    : mIdent(ident), mPosition(position), mName(std::move(name))
{
}

std::shared_ptr<AudioMarker> AudioMarker::markerWithMarker(const AudioMarker& marker)
{
    auto copy = std::make_shared<AudioMarker>(marker.mIdent, marker.mPosition, marker.mName);
    // The copy keeps the document, so its change notifications name the same sender.
    copy->mDocument = marker.mDocument;
    return copy;
}

void AudioMarker::setPosition(int64_t position)
{
    // Unlike setName, this posts even when the position is unchanged.
    mPosition = position;
    NotificationCenter::defaultCenter().post("markersDidChange", mDocument);
}

void AudioMarker::setName(std::optional<std::string> name)
{
    // An equal name, including both absent, posts nothing.
    if (name == mName) return;
    mName = std::move(name);
    NotificationCenter::defaultCenter().post("markersDidChange", mDocument);
}

double AudioMarker::secondsWithSampleRate(double rate) const
{
    return static_cast<double>(mPosition) / rate;
}

int AudioMarker::comparePosition(const AudioMarker& other) const
{
    if (mPosition < other.mPosition) return -1;
    if (mPosition > other.mPosition) return 1;
    return 0;
}

int AudioMarker::compareName(const AudioMarker& other) const
{
    int c = nameOrEmpty().compare(other.nameOrEmpty());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace aurovel
