/*
 * Keeps the device list and the chosen input and output devices in step with the back end.
 * Construction wraps a back end (a null one when none is given), builds the list through
 * setupDeviceList, and then registers a Forwarder, which replays the back end's reports on the
 * main run loop as audioHardwareDidChange or propertyDidChange. The list is an immutable shared
 * array that is replaced as a whole, so a caller holding deviceList() keeps a consistent snapshot.
 * A device object survives a refresh for as long as its identifier stays in the back end's table.
 * Whenever a stored identifier yields no device, the chosen device falls back to the platform
 * default.
 */
#include "audio/AudioHardware.h"

#include <algorithm>
#include <atomic>

#include "audio/AudioDevice.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "audio/NullAudioBackend.h"

namespace aurovel {

// Receives the back end's reports on its thread and replays them on the main
// thread, as long as the hardware is still there. Reports of device-list changes
// that arrive before the main thread got round to the previous one are merged.
class AudioHardware::Forwarder : public AudioBackend::Listener {
public:
    // The state lives in a shared block so that posted tasks hold only a weak reference to it.
    // Once the Forwarder is destroyed along with the hardware, tasks still queued find nothing and
    // return.
    explicit Forwarder(AudioHardware* hardware) : mState(std::make_shared<State>())
    {
        mState->hardware = hardware;
    }

    void devicesDidChange() override
    {
        // exchange returns the previous flag, so a report that arrives while a refresh is already
        // queued posts nothing. A burst of three reports therefore causes a single refresh.
        if (mState->refreshPending.exchange(true)) return;
        std::weak_ptr<State> weak = mState;
        RunLoop::main().post([weak] {
            std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            // The flag is cleared before refreshing, so a report that arrives while the list is
            // being rebuilt posts a fresh task instead of being lost.
            state->refreshPending.store(false);
            state->hardware->audioHardwareDidChange();
        });
    }

    // Property reports are not merged. Each one posts its own task, carrying the identifier, side
    // and property by value.
    void propertyDidChange(uint32_t deviceID, int32_t side, AudioBackend::Property property) override
    {
        std::weak_ptr<State> weak = mState;
        RunLoop::main().post([weak, deviceID, side, property] {
            if (std::shared_ptr<State> state = weak.lock()) state->hardware->propertyDidChange(deviceID, side, property);
        });
    }

private:
    struct State {
        AudioHardware* hardware = nullptr;
        std::atomic<bool> refreshPending{false};
    };
    std::shared_ptr<State> mState;   // released on the main thread, with the hardware
};

namespace {
// A function-local static, so the factory exists before any static hardware reads it, whatever the
// initialization order across translation units.
AudioHardware::BackendFactory& backendFactory()
{
    static AudioHardware::BackendFactory factory;
    return factory;
}
} // namespace

void AudioHardware::setBackendFactory(BackendFactory factory)
{
    backendFactory() = std::move(factory);
}

AudioHardware& AudioHardware::defaultHardware()
{
    // Destroyed at exit, which stops the back end's threads before the process ends.
    static AudioHardware hardware(backendFactory() ? backendFactory()() : NullAudioBackend::withStandardDevices());
    return hardware;
}

// The back end is held by a shared pointer because every AudioDevice made from it keeps a share.
// The listener is set last, after the first list and the chosen devices exist, so no report
// reaches a half-built hardware.
AudioHardware::AudioHardware(std::unique_ptr<AudioBackend> backend)
    : mBackend(backend ? std::move(backend) : std::make_unique<NullAudioBackend>()),
      mDeviceList(std::make_shared<const DeviceArray>()),
      mForwarder(std::make_unique<Forwarder>(this))
{
    setupDeviceList();
    mBackend->setListener(mForwarder.get());
}

AudioHardware::~AudioHardware()
{
    // Unregistering first stops the back end from calling into the Forwarder, which as a member is
    // destroyed only after this body runs.
    mBackend->setListener(nullptr);
    // Devices still held by clients keep the back end alive through their share.
}

void AudioHardware::setupDeviceList()
{
    // Works on a copy so that holders of the current list see no change. If the back end gives no
    // table, the old list stays as it is.
    DeviceArray devices = *mDeviceList;
    if (updateDeviceArray(devices)) setDeviceList(std::make_shared<const DeviceArray>(std::move(devices)));

    // When a setting is absent or names an unlisted device, deviceForUniqueIdentifier gives none
    // and the setter substitutes that side's default device.
    Defaults& defaults = Defaults::standard();
    setInputDevice(deviceForUniqueIdentifier(defaults.optionalStringForKey("audio.input.device")));
    setOutputDevice(deviceForUniqueIdentifier(defaults.optionalStringForKey("audio.output.device")));
}

bool AudioHardware::updateDeviceArray(DeviceArray& devices) const
{
    std::vector<uint32_t> table;
    if (!mBackend->deviceIDs(table)) return false;

    // Example: the list holds devices 3 and 5 and the table is [5, 7]. Device 7 is appended as a
    // new object, device 3 is dropped, and device 5 keeps its existing object, giving [5, 7].
    for (uint32_t id : table) {
        const bool known = std::any_of(devices.begin(), devices.end(),
                                       [id](const std::shared_ptr<AudioDevice>& d) { return d->deviceID() == id; });
        if (!known) devices.push_back(AudioDevice::initWithID(id, mBackend));
    }
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&table](const std::shared_ptr<AudioDevice>& d) {
                                     return std::find(table.begin(), table.end(), d->deviceID()) == table.end();
                                 }),
                  devices.end());
    return true;
}

void AudioHardware::audioHardwareDidChange()
{
    setupDeviceList();
    NotificationCenter::defaultCenter().post("audioHardwareDidChange", this);
}

void AudioHardware::propertyDidChange(uint32_t deviceID, int32_t side, AudioBackend::Property property)
{
    // Devices dropped from the list but still in use by clients are told too,
    // when they are the chosen ones.
    std::shared_ptr<AudioDevice> device = findDeviceForID(deviceID);
    if (!device && mInputDevice && mInputDevice->deviceID() == deviceID) device = mInputDevice;
    if (!device && mOutputDevice && mOutputDevice->deviceID() == deviceID) device = mOutputDevice;
    if (device) device->propertyDidChange(property, side);
}

void AudioHardware::setInputDevice(std::shared_ptr<AudioDevice> device)
{
    if (!device) device = findDeviceForID(defaultInputDevice());
    // Devices are compared by pointer identity. Choosing the current device again, including a
    // default that resolves to it, posts nothing. A default of 0, or one not in the list, leaves
    // the chosen device as none.
    if (device == mInputDevice) return;
    mInputDevice = std::move(device);
    NotificationCenter::defaultCenter().post("audioInputDeviceDidChange", this);
}

void AudioHardware::setOutputDevice(std::shared_ptr<AudioDevice> device)
{
    if (!device) device = findDeviceForID(defaultOutputDevice());
    if (device == mOutputDevice) return;
    mOutputDevice = std::move(device);
    NotificationCenter::defaultCenter().post("audioOutputDeviceDidChange", this);
}

uint32_t AudioHardware::defaultInputDevice() const
{
    return mBackend->defaultDevice(AudioDevice::kInputSide);
}

uint32_t AudioHardware::defaultOutputDevice() const
{
    return mBackend->defaultDevice(AudioDevice::kOutputSide);
}

AudioHardware::DeviceArray AudioHardware::listOfInputDevices() const
{
    DeviceArray list;
    for (const auto& device : *mDeviceList) {
        // hasStreams asks the back end on every call, so each list reflects the devices' streams
        // at the moment of the call.
        if (device->hasStreams(AudioDevice::kInputSide)) list.push_back(device);
    }
    return list;
}

AudioHardware::DeviceArray AudioHardware::listOfOutputDevices() const
{
    DeviceArray list;
    for (const auto& device : *mDeviceList) {
        if (device->hasStreams(AudioDevice::kOutputSide)) list.push_back(device);
    }
    return list;
}

std::shared_ptr<AudioDevice> AudioHardware::deviceForUniqueIdentifier(const std::optional<std::string>& uid) const
{
    if (!uid) return nullptr;
    const uint32_t id = mBackend->deviceForUniqueIdentifier(*uid);
    // 0 from the back end means that no device has this identifier.
    if (id == 0) return nullptr;
    return findDeviceForID(id);
}

std::shared_ptr<AudioDevice> AudioHardware::findDeviceForID(uint32_t deviceID) const
{
    for (const auto& device : *mDeviceList) {
        if (device->deviceID() == deviceID) return device;
    }
    return nullptr;
}

} // namespace aurovel
