#pragma once
// The audio back ends this build has and the choice between them, made where a
// program is put together (the editor, the command-line tool, the tests):
//   "pulse" — a PulseAudio server, or PipeWire's Pulse server;
//   "null"  — virtual devices driven by a timer thread, for tests and machines
//             without a sound server.
#include <memory>
#include <string>

#include "audio/AudioBackend.h"

namespace aurovel {

// "pulse" (connected to the default server, or trying to reconnect) or "null"
// (with its two standard devices); null for any other name.
std::unique_ptr<AudioBackend> audioBackendNamed(const std::string& name);
// The back end named by the setting "audio.backend": "pulse" or "null" forces
// that back end; anything else (the default, unset) uses pulse when a server
// answers and null otherwise. Never null.
std::unique_ptr<AudioBackend> chooseAudioBackend();
// Makes chooseAudioBackend() the back end of AudioHardware::defaultHardware().
void installAudioBackendChoice();

} // namespace aurovel
