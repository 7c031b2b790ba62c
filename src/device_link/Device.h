#pragma once

#include "device_link/MessagePair.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/Routine.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Nubix {

class DeviceComponent;
class MQTTHandler;

// The scene-side stand for one physical device: its identity for pairing (id, name, type), its link
// state, and the topics of its components' commands. Main thread only.
class Device : public Engine::Behaviour {
public:
    static constexpr float LinkDelaySeconds = 0.1f;

    // Set by the link when the device is registered; cleared when that link goes away.
    void SetMQTTHandler(MQTTHandler* mqttHandler) { _mqttHandler = mqttHandler; }
    MQTTHandler* GetMQTTHandler() const { return _mqttHandler; }

    bool GetLinkStatus() const { return linked; }
    // Between SetLinkStatus(true) and the end of the 0.1 s wait.
    bool IsLinkPending() const { return _pendingLink.IsRunning(); }
    // true starts (or restarts) the 0.1 s real-time wait after which the device counts as linked;
    // false unlinks a linked device at once and does nothing while a link is pending.
    void SetLinkStatus(bool linked);
    void LinkDevice(const std::string& deviceId);
    // The physical device is out of reach (the broker connection is gone): a pending link is cancelled,
    // a linked device is unlinked as by SetLinkStatus(false).
    void LoseLink();

    const std::string& GetDeviceId() const { return _deviceId; }
    const std::string& GetDeviceName() const { return _deviceName; }
    const std::string& GetDeviceType() const { return _deviceType; }
    // Stores the name and turns pairing by name on.
    void SetDeviceName(const std::string& deviceName);
    void SetUseDeviceName(bool use) { useDeviceName = use; }
    bool IsUsingDeviceName() const { return useDeviceName; }

    // Queues "{root}/{deviceId}/{subtopic}" on the link (root "nubix" by default); logs a warning and sends nothing without a link,
    // without an id, or while not linked.
    void SendMessage(const std::string& subtopic, std::optional<Payload> payload = std::nullopt);
    void SendAction(const std::string& component, const std::string& action, Payload payload);
    void SendGetMessage(const std::string& component, const std::string& variable);
    // Hands an event or value to the indexed component of that type; dropped silently without one.
    void EventMessage(std::string_view component, std::string_view eventType, const Payload& payload);
    void ValueMessage(std::string_view component, std::string_view variable, const Payload& payload);

    // The component indexed under `componentType`, or nullptr.
    DeviceComponent* GetDeviceComponent(std::string_view componentType) const;

    // "[id, name, type]".
    std::string ToString() const;

    void OnCreate() override;
    // An id set through the registry (the inspector, a scenario) is passed on to the link's index.
    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<Device>& t);

    bool linked = false;
    Engine::EventHook<> OnConnect;
    Engine::EventHook<> OnDisconnect;
    bool useDeviceName = false;
    bool useDeviceType = false;

private:
    Engine::Routine DelayedOnConnect();

    MQTTHandler* _mqttHandler = nullptr;
    Engine::RoutineHandle _pendingLink;
    std::string _deviceId;
    std::string _deviceName;
    std::string _deviceType;
    std::map<std::string, Engine::Ref<DeviceComponent>, std::less<>> _deviceComponents;
};

} // namespace Nubix
