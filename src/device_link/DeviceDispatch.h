#pragma once

#include "device_link/MessagePair.h"
#include "engine/core/objects/Ref.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Nubix {

class Device;

// Routes what the broker delivered to the scene's devices: pairing announcements, unlinking, and the
// devices' events and values. Main thread only; needs no connection, so it is tested on its own.
class DeviceDispatch {
public:
    // root: the first topic level of every message this link handles; others are dropped unlogged.
    explicit DeviceDispatch(std::string root = "nubix") : _root(std::move(root)) {}

    // Lists the device: devices that pair by name go in front, others at the end. No duplicate test.
    void AddDevice(Device& device);
    // The live list, front first; pairing and look-ups walk it in this order.
    std::vector<Engine::Ref<Device>>& Devices() { return _devices; }
    // Keeps the look-up by id in step after a listed device changed its id.
    void DeviceIdChanged(Device& device);

    // Splits the topic into views and hands the message to the step its kind names.
    void Dispatch(const MessagePair& message);
    // Every linked or pending device loses its link: the broker connection was lost.
    void UnlinkAfterConnectionLoss();

    // The first live device in list order with that id, through the index.
    Device* GetDeviceById(std::string_view deviceId) const;
    void DeviceConnect(const std::string& deviceId, const std::vector<std::string>& subTopic);
    void DeviceDisconnect(const std::string& deviceId);
    // Levels are views into the message's topic: routing a device message allocates nothing.
    void ProcessDeviceMessage(Device& device, std::span<const std::string_view> subTopic,
                              const Payload& payload);
    void DevicePing(Device& device);
    void DeviceEvent(Device& device, std::span<const std::string_view> subTopic, const Payload& payload);
    void DeviceValue(Device& device, std::span<const std::string_view> subTopic, const Payload& payload);

private:
    // The pairing passes of DeviceConnect; true once one linked a device.
    bool AlreadyLinked(const std::string& deviceId) const;
    bool PairById(const std::string& deviceId);
    bool PairByName(const std::string& deviceId, const std::string& deviceName);
    bool PairByType(const std::string& deviceId, const std::string& deviceType, const std::string& deviceName);
    // The devices with `deviceId`, rebuilt in list order (after an id changed).
    void RebuildIdBucket(const std::string& deviceId);

    std::string _root;
    // The scene owns the devices; handles tell when one is gone.
    std::vector<Engine::Ref<Device>> _devices;
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Index of _devices by id: each bucket holds the devices with that id in list order, so its first
    // live entry is the one a walk of the list would find. _indexedIds: the id each device is filed under.
    std::unordered_map<std::string, std::vector<Engine::Ref<Device>>, IdHash, std::equal_to<>> _devicesById;
    std::unordered_map<const Device*, std::string> _indexedIds;
};

} // namespace Nubix
