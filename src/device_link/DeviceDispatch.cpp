#include "device_link/DeviceDispatch.h"

#include "device_link/Device.h"
#include "engine/core/support/Log.h"

#include <array>
#include <utility>

namespace Nubix {

namespace {

// The protocol reads at most six levels (root, kind, id and three below); later ones are ignored.
constexpr std::size_t MaxTopicLevels = 8;
using TopicLevels = std::array<std::string_view, MaxTopicLevels>;

// Splits at every "/" into views of `topic`; empty levels count. Returns how many levels were kept.
std::size_t SplitTopic(std::string_view topic, TopicLevels& levels) {
    std::size_t count = 0;
    while (count < MaxTopicLevels) {
        const std::size_t slash = topic.find('/');
        levels[count++] = topic.substr(0, slash);
        if (slash == std::string_view::npos)
            break;
        topic.remove_prefix(slash + 1);
    }
    return count;
}

// A device whose link is pending is skipped like a linked one: all devices answer a request at once,
// and a second answer within the wait would otherwise take the same scene device again.
bool Available(const Device* device) {
    return device != nullptr && !device->GetLinkStatus() && !device->IsLinkPending();
}

} // namespace

void DeviceDispatch::Dispatch(const MessagePair& message) {
    TopicLevels levels;
    const std::size_t count = SplitTopic(message.topic, levels);
    if (count < 3) {
        Engine::Log::Warning("Invalid message: " + message.topic);
        return;
    }
    if (levels[0] != _root)
        return;
    const std::string_view kind = levels[1];
    const std::string_view deviceId = levels[2];
    // No device can be told apart by an empty id, nor be sent to under one.
    if (deviceId.empty() && (kind == "connected" || kind == "disconnected" || kind == "device_message")) {
        Engine::Log::Warning("Invalid message: " + message.topic);
        return;
    }
    const std::span<const std::string_view> subTopic(levels.data() + 3, count - 3);
    if (kind == "device_message") {
        static const Payload NoBytes;
        if (Device* device = GetDeviceById(deviceId))
            ProcessDeviceMessage(*device, subTopic, message.payload ? *message.payload : NoBytes);
    } else if (kind == "connected") {
        // Pairing is rare: its steps keep working on owned texts.
        DeviceConnect(std::string(deviceId), std::vector<std::string>(subTopic.begin(), subTopic.end()));
    } else if (kind == "disconnected") {
        DeviceDisconnect(std::string(deviceId));
    } else {
        Engine::Log::Info("Unknown message type: {0}", kind);
    }
}

// The broker published the link's will (or lost the devices too): the physical devices have reset, and
// only a fresh link makes their components send their state again. Their announcements after the
// reconnect link them the normal way.
void DeviceDispatch::UnlinkAfterConnectionLoss() {
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (device == nullptr || (!device->GetLinkStatus() && !device->IsLinkPending()))
            continue;
        Engine::Log::Info("Unlinking {0}: the connection to the broker was lost", device->ToString());
        device->LoseLink();
    }
}

void DeviceDispatch::AddDevice(Device& device) {
    auto& bucket = _devicesById[device.GetDeviceId()];
    if (device.IsUsingDeviceName()) {
        _devices.insert(_devices.begin(), Engine::Ref<Device>(device));
        bucket.insert(bucket.begin(), Engine::Ref<Device>(device));
    } else {
        _devices.emplace_back(device);
        bucket.emplace_back(device);
    }
    _indexedIds[&device] = device.GetDeviceId();
}

void DeviceDispatch::DeviceIdChanged(Device& device) {
    const auto filed = _indexedIds.find(&device);
    if (filed == _indexedIds.end() || filed->second == device.GetDeviceId())
        return;
    const std::string oldId = std::exchange(filed->second, device.GetDeviceId());
    RebuildIdBucket(oldId);
    RebuildIdBucket(device.GetDeviceId());
}

void DeviceDispatch::RebuildIdBucket(const std::string& deviceId) {
    std::vector<Engine::Ref<Device>> bucket;
    for (const auto& handle : _devices) {
        const Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId)
            bucket.push_back(handle);
    }
    if (bucket.empty())
        _devicesById.erase(deviceId);
    else
        _devicesById[deviceId] = std::move(bucket);
}

Device* DeviceDispatch::GetDeviceById(std::string_view deviceId) const {
    // An empty stored id means "not configured", never a match.
    if (deviceId.empty())
        return nullptr;
    const auto bucket = _devicesById.find(deviceId);
    if (bucket == _devicesById.end())
        return nullptr;
    for (const auto& handle : bucket->second) {
        // The id is compared again: a bucket keeps a device that changed its id until it is rebuilt.
        Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId)
            return device;
    }
    return nullptr;
}

void DeviceDispatch::DeviceConnect(const std::string& deviceId, const std::vector<std::string>& subTopic) {
    const std::string deviceType = subTopic.size() > 0 ? subTopic[0] : std::string();
    const std::string deviceName = subTopic.size() > 1 ? subTopic[1] : std::string();
    Engine::Log::Info("New Device detected: {0}, {1}, {2}", deviceId, deviceType, deviceName);
    if (AlreadyLinked(deviceId) || PairById(deviceId) || PairByName(deviceId, deviceName) ||
        PairByType(deviceId, deviceType, deviceName))
        return;
    Engine::Log::Info("Link not possible!");
}

// Physical devices answer every announcement request, so most announcements come from devices that are
// already paired. Pairing a second scene device by name or type to the same id would leave one of the
// two without its messages.
bool DeviceDispatch::AlreadyLinked(const std::string& deviceId) const {
    for (const auto& handle : _devices) {
        const Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId &&
            (device->GetLinkStatus() || device->IsLinkPending())) {
            Engine::Log::Info("Already linked: {0}", device->ToString());
            Engine::Log::Info("Link not possible!");
            return true;
        }
    }
    return false;
}

// The passes walk by index: the list may not change during a pass, and each stops at its first link.
bool DeviceDispatch::PairById(const std::string& deviceId) {
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!Available(device))
            continue;
        Engine::Log::Info("Found object without link!");
        if (device->GetDeviceId() == deviceId) {
            Engine::Log::Info("Id connect!");
            device->LinkDevice(deviceId);
            return true;
        }
    }
    return false;
}

bool DeviceDispatch::PairByName(const std::string& deviceId, const std::string& deviceName) {
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!Available(device) || !device->useDeviceName)
            continue;
        Engine::Log::Info("Device is using name! Digital: '{0}', Physical: '{1}'", device->GetDeviceName(),
                          deviceName);
        if (device->GetDeviceName() == deviceName) {
            Engine::Log::Info("Name connect!");
            device->LinkDevice(deviceId);
            return true;
        }
    }
    return false;
}

bool DeviceDispatch::PairByType(const std::string& deviceId, const std::string& deviceType,
                                const std::string& deviceName) {
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!Available(device) || !device->useDeviceType)
            continue;
        Engine::Log::Info("Device is using type! Digital: '{0}', Physical: '{1}'", device->GetDeviceType(),
                          deviceType);
        if (device->GetDeviceType() == deviceType) {
            Engine::Log::Info("Type connect!");
            device->LinkDevice(deviceId);
            device->SetDeviceName(deviceName);
            return true;
        }
    }
    return false;
}

void DeviceDispatch::DeviceDisconnect(const std::string& deviceId) {
    Device* device = GetDeviceById(deviceId);
    if (device != nullptr && device->GetLinkStatus())
        device->SetLinkStatus(false);
}

void DeviceDispatch::ProcessDeviceMessage(Device& device, std::span<const std::string_view> subTopic,
                                          const Payload& payload) {
    if (subTopic.empty()) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    const std::string_view message = subTopic[0];
    const std::span<const std::string_view> rest = subTopic.subspan(1);
    if (message == "ping_ack") {
        DevicePing(device);
    } else if (message == "event") {
        DeviceEvent(device, rest, payload);
    } else if (message == "value") {
        DeviceValue(device, rest, payload);
    } else {
        Engine::Log::Info("Unknown device message:{0}", message);
    }
}

void DeviceDispatch::DevicePing(Device& device) {
    if (!device.GetLinkStatus())
        device.SetLinkStatus(true);
}

void DeviceDispatch::DeviceEvent(Device& device, std::span<const std::string_view> subTopic,
                                 const Payload& payload) {
    if (subTopic.size() < 2) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    device.EventMessage(subTopic[0], subTopic[1], payload);
}

void DeviceDispatch::DeviceValue(Device& device, std::span<const std::string_view> subTopic,
                                 const Payload& payload) {
    if (subTopic.size() < 2) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    device.ValueMessage(subTopic[0], subTopic[1], payload);
}

} // namespace Nubix
