/*
 * Represents one physical device: tracks its link, sends its messages and routes incoming ones to
 * its components. OnCreate indexes the components by type, and EventMessage and ValueMessage look
 * them up there. Linking goes through SetLinkStatus and takes effect only after the delay in
 * DelayedOnConnect, whereas unlinking is immediate. Outgoing calls all end in SendMessage, which
 * drops a message with a warning unless there is a handler, a device id and a link.
 */
#include "device_link/Device.h"

#include "device_link/DeviceComponent.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/SceneObject.h"

#include <fmt/format.h>

#include <utility>

namespace Nubix {

void Device::Describe(Engine::TypeBuilder<Device>& t) {
    t.Name("Nubix.Device");
    t.Field("OnConnect", &Device::OnConnect);
    t.Field("OnDisconnect", &Device::OnDisconnect);
    t.Field("deviceId", &Device::_deviceId);
    t.Field("useDeviceName", &Device::useDeviceName);
    t.Field("deviceName", &Device::_deviceName);
    t.Field("useDeviceType", &Device::useDeviceType);
    t.Field("deviceType", &Device::_deviceType);
}

void Device::OnCreate() {
    for (DeviceComponent* component : GetComponentsInChildren<DeviceComponent>()) {
        const std::string type = component->GetComponentType();
        // emplace keeps an existing entry, so of two components of type "led_ring" the first one
        // found receives the messages and the second is only reported.
        auto [entry, added] = _deviceComponents.emplace(type, Engine::Ref<DeviceComponent>(component));
        if (!added) {
            Engine::Log::Error("Device on '{0}' already has a component of type '{1}' (on '{2}'); the one on "
                               "'{3}' is not indexed",
                               sceneObject().Path(), type, entry->second->sceneObject().Path(),
                               component->sceneObject().Path());
        }
    }
}

void Device::SetLinkStatus(bool link) {
    // `linked` stays false during the link delay. A repeated link request therefore passes this
    // check and starts the delay afresh, while an unlink request returns here and leaves the
    // pending link running; LoseLink handles that case.
    if (link == linked)
        return;
    StopAllRoutines();
    if (link) {
        _pendingLink = StartRoutine(DelayedOnConnect(), "DelayedOnConnect");
        return;
    }
    // Cleared before the callbacks, so anything they try to send is refused as not linked.
    linked = false;
    sceneObject().CallOnBehaviours("OnDisconnect");
    OnDisconnect.Invoke();
}

Engine::Routine Device::DelayedOnConnect() {
    co_await Engine::WaitRealtime{LinkDelaySeconds};
    // Must be set before the callbacks: components send their state from OnConnect, and
    // SendMessage refuses while this is false.
    linked = true;
    sceneObject().CallOnBehaviours("OnConnect");
    OnConnect.Invoke();
}

void Device::LinkDevice(const std::string& deviceId) {
    if (_deviceId != deviceId) {
        // Stored before the handler is told, so that it finds the new id on the device.
        _deviceId = deviceId;
        if (_mqttHandler != nullptr)
            _mqttHandler->DeviceIdChanged(*this);
    }
    SetLinkStatus(true);
}

void Device::OnSettingChanged(std::string_view field) {
    // The edited id is already in the field, so only the handler needs to hear of it; the link
    // status is left alone.
    if (field == "deviceId" && _mqttHandler != nullptr)
        _mqttHandler->DeviceIdChanged(*this);
}

void Device::LoseLink() {
    if (linked) {
        SetLinkStatus(false);
        return;
    }
    // Not linked yet, but a delayed link may be pending. SetLinkStatus(false) would return early,
    // so the routine is stopped here, and no OnDisconnect fires because OnConnect never did.
    StopAllRoutines();
}

void Device::SetDeviceName(const std::string& deviceName) {
    _deviceName = deviceName;
    useDeviceName = true;
}

void Device::SendMessage(const std::string& subtopic, std::optional<Payload> payload) {
    if (_mqttHandler == nullptr) {
        Engine::Log::Warning("No MQTT handler");
        return;
    }
    if (_deviceId.empty()) {
        Engine::Log::Warning("No device id");
        return;
    }
    if (!linked) {
        Engine::Log::Warning("Not linked");
        return;
    }
    // For device id 7, SendAction with "tone_player" and "set_volume" ends up on the topic
    // 7/action/tone_player/set_volume, below the handler's root.
    _mqttHandler->SendMessage(fmt::format("{0}/{1}/{2}", _mqttHandler->Topics().root, _deviceId, subtopic),
                              std::move(payload));
}

void Device::SendAction(const std::string& component, const std::string& action, Payload payload) {
    SendMessage(fmt::format("action/{0}/{1}", component, action), std::move(payload));
}

void Device::SendGetMessage(const std::string& component, const std::string& variable) {
    // Passes no payload at all, which the optional keeps distinct from an empty one.
    SendMessage(fmt::format("get/{0}/{1}", component, variable));
}

DeviceComponent* Device::GetDeviceComponent(std::string_view componentType) const {
    const auto entry = _deviceComponents.find(componentType);
    return entry == _deviceComponents.end() ? nullptr : entry->second.Get();
}

void Device::EventMessage(std::string_view component, std::string_view eventType, const Payload& payload) {
    // A message for a component type that is not indexed is dropped without a log entry.
    if (DeviceComponent* target = GetDeviceComponent(component))
        target->OnEvent(std::string(eventType), payload);
}

void Device::ValueMessage(std::string_view component, std::string_view variable, const Payload& payload) {
    if (DeviceComponent* target = GetDeviceComponent(component))
        target->OnValue(std::string(variable), payload);
}

std::string Device::ToString() const {
    return "[" + _deviceId + ", " + _deviceName + ", " + _deviceType + "]";
}

} // namespace Nubix
