#pragma once

#include "device_link/DeviceComponent.h"
#include "device_link/MessagePair.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>
#include <string_view>

namespace Nubix::Example {

// The "rfid_reader" component: reports tags placed on the device (OnEnter) and taken off (OnExit), and
// switches the physical reader on and off. Main thread only.
class RFIDReader : public DeviceComponent {
public:
    std::string GetComponentType() const override { return "rfid_reader"; }

    void OnConnect();
    void OnEvent(const std::string& eventType, const Payload& payload) override;

    // Sends "enable_rfid" or "disable_rfid" when the value changes (or when forced).
    void SetReaderEnabled(bool enabled, bool forceUpdate = false);
    void Enter(std::string tag);
    void Exit(std::string tag);
    const std::string& GetLastReadId() const { return lastReadId; }
    // The last tag id read as colon-separated hex byte pairs ("04:A3:5F"). Throws Engine::FormatError for an
    // odd number of digits.
    Payload GetLastReadIdAsBytes() const;

    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<RFIDReader>& t);

    bool readerEnabled = false;
    std::string lastReadId;
    Engine::EventHook<std::string> OnEnter;
    Engine::EventHook<std::string> OnExit;
};

} // namespace Nubix::Example
