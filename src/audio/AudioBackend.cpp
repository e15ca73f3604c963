/*
 * Builds the audio back end. A non-empty "audio.backend" setting of pulse or null picks that back
 * end outright. Otherwise PulseAudio is used when it connects, and a null back end with standard
 * devices when it does not.
 */
#include "audio/AudioBackend.h"

#include "foundation/Defaults.h"
#include "platform/null/NullAudioBackend.h"
#include "platform/pulse/PulseAudioBackend.h"

namespace aurovel {

std::unique_ptr<AudioBackend> AudioBackend::backendNamed(const std::string& name)
{
    if (name == "pulse") return std::make_unique<PulseAudioBackend>();
    if (name == "null") return NullAudioBackend::withStandardDevices();
    return nullptr;
}

std::unique_ptr<AudioBackend> AudioBackend::create()
{
    const std::string chosen = Defaults::standard().stringForKey("audio.backend");
    // A named choice is kept even when its server cannot be reached.
    if (chosen == "pulse" || chosen == "null") return backendNamed(chosen);
    auto pulse = std::make_unique<PulseAudioBackend>();
    if (pulse->isAvailable()) return pulse;
    return NullAudioBackend::withStandardDevices();
}

} // namespace aurovel
