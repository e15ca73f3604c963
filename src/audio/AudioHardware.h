#pragma once
// The machine's audio devices: the list of devices present, kept up to date as
// devices come and go, and the input and output devices chosen by the user
// (settings "audio.input.device" and "audio.output.device" hold their unique
// identifiers; a missing or unknown one falls back to the platform's default).
//
// Notifications, all with the hardware as object: "audioHardwareDidChange" after
// the device list was refreshed because the platform reported a change;
// "audioInputDeviceDidChange" / "audioOutputDeviceDidChange" when the chosen device
// changes. Devices post "inputGainDidChange" (AudioDevice.h).
//
// Threads: made, used and released on the main thread. Changes the back end
// reports on its own thread are applied on the main thread (through the main run
// loop), so the list, the chosen devices and every notification change there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioBackend.h"

namespace aurovel {

class AudioDevice;

class AudioHardware {
public:
    using DeviceArray = std::vector<std::shared_ptr<AudioDevice>>;
    using DeviceList = std::shared_ptr<const DeviceArray>;

    // The process-wide hardware over the back end the factory makes, made on the
    // first call (which should be on the main thread). Without a factory: the null
    // back end with its standard devices.
    static AudioHardware& defaultHardware();
    using BackendFactory = std::function<std::unique_ptr<AudioBackend>()>;
    // Set once, before the first defaultHardware(), by the program.
    static void setBackendFactory(BackendFactory factory);

    // A hardware over the given back end (tests, tools): starts with an empty list,
    // runs setupDeviceList() and listens for the back end's changes. A null back
    // end is taken as one without devices.
    explicit AudioHardware(std::unique_ptr<AudioBackend> backend);
    ~AudioHardware();
    AudioHardware(const AudioHardware&) = delete;
    AudioHardware& operator=(const AudioHardware&) = delete;

    AudioBackend& backend() const { return *mBackend; }

    // Refreshes the list, then chooses the devices stored in the settings (through
    // setInputDevice / setOutputDevice, so the defaults stand in for missing ones).
    void setupDeviceList();
    // The platform reported a change: setupDeviceList, then "audioHardwareDidChange".
    void audioHardwareDidChange();

    DeviceList deviceList() const { return mDeviceList; }
    std::shared_ptr<AudioDevice> inputDevice() const { return mInputDevice; }
    std::shared_ptr<AudioDevice> outputDevice() const { return mOutputDevice; }

    // None stands for the platform's default device of that side (which may be
    // none). A change posts "audioInputDeviceDidChange" / "audioOutputDeviceDidChange".
    void setInputDevice(std::shared_ptr<AudioDevice> device);
    void setOutputDevice(std::shared_ptr<AudioDevice> device);

    // The platform's default device identifiers; 0 when it has none.
    uint32_t defaultInputDevice() const;
    uint32_t defaultOutputDevice() const;

    // New arrays of the listed devices, in list order, with streams on that side.
    DeviceArray listOfInputDevices() const;
    DeviceArray listOfOutputDevices() const;

    // None for no identifier, or one that matches no listed device.
    std::shared_ptr<AudioDevice> deviceForUniqueIdentifier(const std::optional<std::string>& uid) const;
    std::shared_ptr<AudioDevice> findDeviceForID(uint32_t deviceID) const;

private:
    class Forwarder;

    void setDeviceList(DeviceList list) { mDeviceList = std::move(list); }
    // The refreshed list: existing device objects kept, new ones appended, gone
    // ones dropped. False (and `devices` unchanged) when the platform gives no table.
    bool updateDeviceArray(DeviceArray& devices) const;
    void propertyDidChange(uint32_t deviceID, int32_t side, AudioBackend::Property property);

    std::shared_ptr<AudioBackend> mBackend;
    DeviceList mDeviceList;
    std::shared_ptr<AudioDevice> mInputDevice;
    std::shared_ptr<AudioDevice> mOutputDevice;
    std::unique_ptr<Forwarder> mForwarder;
};

} // namespace aurovel
