/*
 * Lists audio devices for the chosen back end. backendForCommand picks it and AudioHardware wraps
 * it. One Row is made for each side of each device that has streams, output before input. The rows
 * are then printed either as one JSON line or as a table under a heading that names the back end.
 */
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "audio/AudioBackend.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace aurovel::cli {

static const char* kDevicesHelp =
    "usage: aurovel-cli devices [--json] [--backend pulse|null]\n"
    "\n"
    "Lists the audio devices: one line per device and side (input or output) with its\n"
    "identifier, channels, nominal sample rate, whether it is the default device of\n"
    "that side, and its name.\n"
    "  --json      print one JSON object instead of text\n"
    "  --backend   use that audio back end instead of the one the settings choose\n"
    "              (\"audio.backend\": pulse when a sound server answers, else null)\n"
    "Exit status 1 when --backend pulse finds no sound server.\n";

namespace {
// One device on one side. side points at a string literal.
struct Row {
    std::string identifier;
    std::string name;
    const char* side;
    uint32_t channels;
    double sampleRate;
    bool isDefault;
};
} // namespace

int runDevices(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"json", "help"}, {"backend"}, error)) return usageError("devices", error);
    if (parsed.has("help")) {
        std::fputs(kDevicesHelp, stdout);
        return 0;
    }
    if (!parsed.positional().empty()) return usageError("devices", "expected no arguments");

    int backendStatus = 0;
    std::unique_ptr<AudioBackend> backend = backendForCommand("devices", parsed, backendStatus);
    // backendForCommand has already printed the reason; only its status is passed on.
    if (!backend) return backendStatus;
    // Copied before the back end is moved into AudioHardware.
    const std::string backendName = backend->backendName();
    AudioHardware hardware(std::move(backend));

    std::vector<Row> rows;
    // defaults[side] below indexes this array with the side constant itself.
    const uint32_t defaults[2] = {hardware.defaultOutputDevice(), hardware.defaultInputDevice()};
    for (const auto& device : *hardware.deviceList()) {
        for (int32_t side : {AudioDevice::kOutputSide, AudioDevice::kInputSide}) {
            // A side with no streams gives no row, so an output-only device appears once.
            if (!device->hasStreams(side)) continue;
            // A missing identifier or name becomes an empty string.
            rows.push_back({device->uniqueIdentifier().value_or(""), device->name().value_or(""),
                            side == AudioDevice::kInputSide ? "input" : "output", device->numberOfChannels(side),
                            device->nominalSampleRate(side), defaults[side] == device->deviceID()});
        }
    }

    if (parsed.has("json")) {
        // One line, keys in a fixed order.
        auto quoted = [](const std::string& text) {
            // With ensure_ascii off, non-ASCII text is kept as it is. Invalid UTF-8 becomes U+FFFD
            // instead of throwing.
            return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        // Built by hand because nlohmann::json objects sort their keys. Building the string
        // directly keeps backend before devices and the row keys in the order written.
        std::string out = "{\"backend\": " + quoted(backendName) + ", \"devices\": [";
        bool first = true;
        for (const Row& row : rows) {
            out += first ? "" : ", ";
            first = false;
            out += "{\"identifier\": " + quoted(row.identifier) + ", \"name\": " + quoted(row.name);
            out += ", \"side\": " + quoted(row.side) + ", \"channels\": " + std::to_string(row.channels);
            // Formatted by nlohmann::json, so a whole number such as 44100.0 prints as "44100.0".
            out += ", \"sampleRate\": " + nlohmann::json(row.sampleRate).dump();
            out += ", \"default\": " + std::string(row.isDefault ? "true" : "false") + "}";
        }
        out += "]}";
        std::printf("%s\n", out.c_str());
        return 0;
    }

    std::printf("Back end: %s\n", backendName.c_str());
    // The JSON path above prints an empty device array instead of this line.
    if (rows.empty()) {
        std::printf("No audio devices.\n");
        return 0;
    }
    std::printf("%-7s %-40s %8s %10s %-7s %s\n", "SIDE", "IDENTIFIER", "CHANNELS", "RATE", "DEFAULT", "NAME");
    for (const Row& row : rows) {
        // %10g prints 44100.0 as 44100.
        std::printf("%-7s %-40s %8u %10g %-7s %s\n", row.side, row.identifier.c_str(), row.channels, row.sampleRate,
                    row.isDefault ? "yes" : "", row.name.c_str());
    }
    return 0;
}

} // namespace aurovel::cli
