#pragma once

#include "device_link/Device.h"
#include "device_link/MessagePair.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Nubix {

// Base of every function of a physical device (LED ring, RFID reader, ...): knows its device and its
// component type, receives the device's events and values, and turns its commands into payloads.
class DeviceComponent : public Engine::Behaviour {
public:
    // A constant of the subclass; the device calls it before this component's own OnCreate has run.
    virtual std::string GetComponentType() const = 0;

    virtual void OnValue(const std::string& variable, const Payload& value);
    virtual void OnEvent(const std::string& eventType, const Payload& payload);

    // The device on this object or its nearest ancestor; nullptr before creation or once it is gone.
    Device* device() const { return _device.Get(); }
    const std::string& componentType() const { return _componentType; }

    // Subclasses call this first from their own Describe.
    template <class T> static void Describe(Engine::TypeBuilder<T>& t) { t.template Requires<Device>(); }

protected:
    // Subclasses that extend creation run this first.
    void OnCreate() override;

    // Sends only while the system runs: setting-change hooks also fire while the scene is edited.
    void SendAction(const std::string& action, Payload payload);
    void SendAction(const std::string& action, std::string_view text);
    // Without this, a string literal would choose the bool overload.
    void SendAction(const std::string& action, const char* text) {
        SendAction(action, std::string_view(text));
    }
    void SendAction(const std::string& action, std::int32_t value);
    void SendAction(const std::string& action, bool value);
    // A command without a value sends "0".
    void SendAction(const std::string& action);

private:
    Engine::Ref<Device> _device;
    std::string _componentType;
};

} // namespace Nubix
