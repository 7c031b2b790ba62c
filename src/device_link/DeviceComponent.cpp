/*
 * Gives device components their sending side: the text, integer, boolean and bare overloads of
 * SendAction turn their value into text bytes and end in the Payload overload, which hands it to
 * the owning Device.
 */
#include "device_link/DeviceComponent.h"

#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"

#include <utility>

namespace Nubix {

namespace {

Payload TextBytes(std::string_view text) {
    return Payload(text.begin(), text.end());
}

} // namespace

// An override must call this before sending, or the topic lacks the component type.
void DeviceComponent::OnCreate() {
    _device = Engine::Ref<Device>(GetComponentInParent<Device>());
    _componentType = GetComponentType();
}

// Empty defaults, so a component that only sends, such as TonePlayer, need not override either
// handler.
void DeviceComponent::OnValue(const std::string& /*variable*/, const Payload& /*value*/) {}

void DeviceComponent::OnEvent(const std::string& /*eventType*/, const Payload& /*payload*/) {}

void DeviceComponent::SendAction(const std::string& action, Payload payload) {
    // Outside play mode nothing is sent and nothing is logged.
    if (!runtime().IsPlaying())
        return;
    Device* target = device();
    if (target == nullptr) {
        Engine::Log::Warning("No device for the {0} component on '{1}'", GetComponentType(),
                             sceneObject().Path());
        return;
    }
    target->SendAction(_componentType, action, std::move(payload));
}

void DeviceComponent::SendAction(const std::string& action, std::string_view text) {
    SendAction(action, TextBytes(text));
}

void DeviceComponent::SendAction(const std::string& action, std::int32_t value) {
    SendAction(action, TextBytes(std::to_string(value)));
}

void DeviceComponent::SendAction(const std::string& action, bool value) {
    SendAction(action, TextBytes(value ? "1" : "0"));
}

void DeviceComponent::SendAction(const std::string& action) {
    // An action without a value still carries the text "0", not an empty payload.
    SendAction(action, TextBytes("0"));
}

} // namespace Nubix
