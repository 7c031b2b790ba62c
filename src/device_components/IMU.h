#pragma once

#include "device_link/DeviceComponent.h"
#include "device_link/MessagePair.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Nubix::Example {

// The "imu" component: the device's tap sensor. Raises OnTap for each tap and sets how hard a tap must be.
// Main thread only.
class IMU : public DeviceComponent {
public:
    std::string GetComponentType() const override { return "imu"; }

    void OnConnect();
    void OnEvent(const std::string& eventType, const Payload& payload) override;

    // 1 the most sensitive; sent as the device's tap threshold (SensitivityThreshold) when it changes.
    void SetSensitivity(float sensitivity, bool forceUpdate = false);
    // Logs "Tap!" and raises OnTap; also for controls that stand in for a tap.
    void Tap();

    // 1 at sensitivity 1, 1024 at 0.5, 2047 at 0; outside 0..1 it is not clamped.
    static int32_t SensitivityThreshold(float sensitivity);

    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<IMU>& t);

    float sensitivity = 0.975f;
    Engine::EventHook<> OnTap;
};

} // namespace Nubix::Example
