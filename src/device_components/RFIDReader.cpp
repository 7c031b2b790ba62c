/*
 * Turns the reader's incoming events into hook calls and its enabled flag into outgoing actions.
 * OnEvent decodes the payload as tag text and passes it to Enter or Exit, which log it and raise
 * their hooks.
 */
#include "device_components/RFIDReader.h"

#include "device_link/Utility.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/base/SafeText.h"

namespace Nubix::Example {

void RFIDReader::Describe(Engine::TypeBuilder<RFIDReader>& t) {
    DeviceComponent::Describe(t);
    t.Name("Nubix.Example.RFIDReader");
    t.Field("readerEnabled", &RFIDReader::readerEnabled);
    t.Field("lastReadId", &RFIDReader::lastReadId);
    t.Field("OnEnter", &RFIDReader::OnEnter);
    t.Field("OnExit", &RFIDReader::OnExit);
    t.Method("OnConnect", &RFIDReader::OnConnect);
    t.Method("Enter", &RFIDReader::Enter);
    t.Method("Exit", &RFIDReader::Exit);
}

void RFIDReader::OnConnect() {
    // Forced, because the field is compared with itself here and would otherwise count as
    // unchanged, leaving the device without its setting.
    SetReaderEnabled(readerEnabled, true);
}

void RFIDReader::OnEvent(const std::string& eventType, const Payload& payload) {
    std::string tag(payload.begin(), payload.end());
    // Other event types are ignored.
    if (eventType == "rfid_enter")
        Enter(std::move(tag));
    else if (eventType == "rfid_leave")
        Exit(std::move(tag));
}

void RFIDReader::SetReaderEnabled(bool enabled, bool forceUpdate) {
    if (enabled == readerEnabled && !forceUpdate)
        return;
    readerEnabled = enabled;
    SendAction(enabled ? "enable_rfid" : "disable_rfid");
}

void RFIDReader::Enter(std::string tag) {
    Engine::Log::Info("RFID enter: " + Engine::SafeText::ForLog(tag));
    // Stored before the hook fires, so listeners already see the new id. Exit leaves it alone: it
    // still names the tag after removal.
    lastReadId = tag;
    OnEnter.Invoke(tag);
}

void RFIDReader::Exit(std::string tag) {
    Engine::Log::Info("RFID exit: " + Engine::SafeText::ForLog(tag));
    OnExit.Invoke(tag);
}

Payload RFIDReader::GetLastReadIdAsBytes() const {
    return Utility::StringToByteArray(lastReadId, ':');
}

void RFIDReader::OnSettingChanged(std::string_view field) {
    // The field already holds the edited value, so only a forced call sends it.
    if (field == "readerEnabled")
        SetReaderEnabled(readerEnabled, true);
}

} // namespace Nubix::Example
