/*
 * Passes tap events from the device on to OnTap and sends the device its tap threshold. The
 * threshold goes out on connecting, on a changed sensitivity and on an edited setting, each time
 * through SetSensitivity.
 */
#include "device_components/IMU.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/math/Mathf.h"

namespace Nubix::Example {

void IMU::Describe(Engine::TypeBuilder<IMU>& t) {
    DeviceComponent::Describe(t);
    t.Name("Nubix.Example.IMU");
    t.Field("sensitivity", &IMU::sensitivity, Engine::Range(0, 1));
    t.Field("OnTap", &IMU::OnTap);
    t.Method("OnConnect", &IMU::OnConnect);
    t.Method("Tap", &IMU::Tap);
}

int32_t IMU::SensitivityThreshold(float value) {
    const float inverse = 1.0f - value;
    const float scaled = inverse * 2046.0f;
    // The default 0.975 gives 0.025 * 2046 + 1 = 52.15, sent as 52.
    return Engine::Mathf::RoundToInt(scaled + 1.0f);
}

void IMU::OnConnect() {
    // Forced, because the field is compared with itself and would count as unchanged.
    SetSensitivity(sensitivity, true);
}

void IMU::OnEvent(const std::string& eventType, const Payload& /*payload*/) {
    if (eventType == "tapped")
        Tap();
}

void IMU::SetSensitivity(float value, bool forceUpdate) {
    if (value == sensitivity && !forceUpdate)
        return;
    sensitivity = value;
    SendAction("set_sensitivity", std::to_string(SensitivityThreshold(value)));
}

void IMU::Tap() {
    Engine::Log::Info("Tap!");
    OnTap.Invoke();
}

void IMU::OnSettingChanged(std::string_view field) {
    // The field already holds the new value here, so only a forced update gets it sent.
    if (field == "sensitivity")
        SetSensitivity(sensitivity, true);
}

} // namespace Nubix::Example
