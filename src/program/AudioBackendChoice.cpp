/*
 * Maps back-end names to new back ends. For the factory that AudioHardware uses, it picks one from
 * the "audio.backend" setting and falls back from pulse to the null back end when no server
 * answers.
 */
#include "program/AudioBackendChoice.h"

#include "audio/AudioHardware.h"
#include "audio/NullAudioBackend.h"
#include "foundation/Defaults.h"
#include "platform/pulse/PulseAudioBackend.h"

namespace aurovel {

std::unique_ptr<AudioBackend> audioBackendNamed(const std::string& name)
{
    if (name == "pulse") return std::make_unique<PulseAudioBackend>();
    if (name == "null") return NullAudioBackend::withStandardDevices();
    return nullptr;
}

std::unique_ptr<AudioBackend> chooseAudioBackend()
{
    const std::string chosen = Defaults::standard().stringForKey("audio.backend");
    // Only the two known names force a choice; any other value, empty included, tries pulse first.
    if (chosen == "pulse" || chosen == "null") return audioBackendNamed(chosen);
    // Construction waits for the server up to the constructor's timeout, three seconds by default,
    // before isAvailable() answers.
    auto pulse = std::make_unique<PulseAudioBackend>();
    if (pulse->isAvailable()) return pulse;
    return NullAudioBackend::withStandardDevices();
}

void installAudioBackendChoice()
{
    AudioHardware::setBackendFactory(&chooseAudioBackend);
}

} // namespace aurovel
