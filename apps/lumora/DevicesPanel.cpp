/*
 * Shows, for every NubixManager in the scene, its link state and a table of devices, with the
 * recent messages of each opened device below. Draw calls Observe on a manager's link, which
 * registers a callback that turns the payload into text and hands it to Record::Add. Add files the
 * message under the device id found in the topic, and DrawMessages later looks it up by the id of
 * the scene device. The Record is the state shared between drawing and the callbacks, which hold
 * it weakly.
 */
#include "DevicesPanel.h"

#include "device_link/Device.h"
#include "device_link/MQTTHandler.h"
#include "device_link/NubixManager.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/viewer/Viewer.h"

#include <fmt/format.h>
#include <imgui.h>

#include <string_view>
#include <vector>

namespace Lumora {

namespace {

// Text payloads as they are (the protocol's are ASCII), anything else as hex; the no-payload byte as "-".
std::string ShowPayload(const std::optional<Nubix::Payload>& payload) {
    // A missing payload and a single zero byte both give "-". A payload that is present but has no
    // bytes gives an empty string instead.
    if (!payload || (payload->size() == 1 && (*payload)[0] == 0))
        return "-";
    bool text = true;
    // One byte outside 0x20..0x7e switches the whole payload to hex, so the bytes 0x41 0x0a come
    // out as "410a", not as a mix of both forms.
    for (uint8_t b : *payload)
        text = text && b >= 0x20 && b < 0x7f;
    std::string out;
    // The cap counts payload bytes, not characters: 1500 bytes of text show 1024 characters and
    // then "... (1500 bytes)", while hex takes two characters for each byte shown.
    const size_t shown = std::min<size_t>(payload->size(), 1024);
    for (size_t i = 0; i < shown; ++i)
        out += text ? std::string(1, static_cast<char>((*payload)[i])) : fmt::format("{:02x}", (*payload)[i]);
    if (shown < payload->size())
        out += fmt::format("... ({0} bytes)", payload->size());
    return out;
}

// The device id of a protocol topic and the rest after it: "nubix/ID/action/..." going out,
// "nubix/connected/ID/...", "nubix/disconnected/ID", "nubix/device_message/ID/..." coming in.
bool SplitDeviceTopic(std::string_view topic, std::string_view& id, std::string_view& rest) {
    if (topic.rfind("nubix/", 0) != 0)
        return false;
    topic.remove_prefix(6);
    for (std::string_view kind : {"connected/", "disconnected/", "device_message/"})
        if (topic.rfind(kind, 0) == 0) {
            // The kind without its slash is the fallback for the rest: "nubix/disconnected/7"
            // gives id "7" and rest "disconnected", while "nubix/device_message/7/temp" gives "7"
            // and "temp". The view stays valid after the loop because it points into a string
            // literal.
            rest = kind.substr(0, kind.size() - 1);
            topic.remove_prefix(kind.size());
            const size_t slash = topic.find('/');
            // Without a slash the position is npos, and substr then takes all that remains as the
            // id.
            id = topic.substr(0, slash);
            if (slash != std::string_view::npos && kind != "connected/")
                rest = topic.substr(slash + 1);
            return !id.empty();
        }
    // What is left must be an outgoing topic: "nubix/7/action/led" splits into "7" and
    // "action/led". A message to all_devices belongs to no single device, so it is not recorded.
    const size_t slash = topic.find('/');
    if (slash == std::string_view::npos || topic.substr(0, slash) == "all_devices")
        return false;
    id = topic.substr(0, slash);
    rest = topic.substr(slash + 1);
    return !id.empty();
}

} // namespace

void DevicesPanel::Record::Add(const std::string& topic, const std::string& payload, bool outgoing) {
    std::string_view id, rest;
    if (!SplitDeviceTopic(topic, id, rest))
        return;
    // The map's transparent comparison finds a string_view directly; a string key is built only
    // when the device is new.
    auto it = messages.find(id);
    if (it == messages.end())
        it = messages.emplace(std::string(id), std::deque<Message>{}).first;
    // id and rest are views into the caller's topic, so the message stores its own copy of the
    // rest. The time is 0 as long as no clock is set.
    it->second.push_back({clock ? clock() : 0.0, outgoing, std::string(rest), payload});
    // One message comes in per call, so dropping one is enough to hold the deque at
    // MessagesPerDevice.
    if (it->second.size() > MessagesPerDevice)
        it->second.pop_front();
}

void DevicesPanel::Observe(Nubix::MQTTHandler& link) {
    // Draw comes here every frame; the insertion succeeds only the first time an address is seen,
    // so the observer is not set again on later frames. The stored pointer is compared, never
    // dereferenced.
    if (!_observed.insert(&link).second)
        return;
    // The callback must not capture the panel or a shared_ptr: with the weak one, a message that
    // arrives after the panel is gone fails the lock and is ignored.
    std::weak_ptr<Record> record = _record;
    link.SetMessageObserver([record](const Nubix::MessagePair& message, bool outgoing) {
        if (auto r = record.lock())
            r->Add(message.topic, ShowPayload(message.payload), outgoing);
    });
}

void DevicesPanel::DrawMessages(const std::string& deviceId) {
    const auto found = _record->messages.find(deviceId);
    if (found == _record->messages.end() || found->second.empty()) {
        ImGui::TextDisabled("%s: no messages yet", deviceId.c_str());
        return;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                  ImGuiTableFlags_SizingStretchProp;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("messages", 4, flags))
        return;
    // The fixed columns are as wide as a sample text in the current font, which leaves the
    // remaining width to topic and payload at 1.4 to 1.
    ImGui::TableSetupColumn("Time s", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("0000.00").x);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("<-").x);
    ImGui::TableSetupColumn("Topic", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("Payload", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (const Message& message : found->second) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%.2f", message.time);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(message.outgoing ? "->" : "<-");
        for (const std::string* text : {&message.topic, &message.payload}) {
            ImGui::TableNextColumn();
            // Unformatted, because a payload may hold percent signs that Text would read as format
            // specifiers.
            ImGui::TextUnformatted(text->c_str());
            // A narrow column can cut the text off, so hovering either cell shows the whole
            // message.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%.2f s %s %s %s", message.time, message.outgoing ? "to" : "from",
                                  message.topic.c_str(), message.payload.c_str());
        }
    }
    ImGui::EndTable();
}

namespace {

// One row of the devices table; true when its tree node is open (the caller pops it).
bool DrawDeviceRow(const Nubix::Device& device) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The device's address is the node's id, so two devices with the same path still open and
    // close separately.
    const bool expanded = ImGui::TreeNodeEx(&device, ImGuiTreeNodeFlags_SpanFullWidth, "%s",
                                            device.sceneObject().Path().c_str());
    ImGui::TableNextColumn();
    // The name takes precedence when both flags are set; with neither, the device pairs by its id.
    const std::string pairing = device.useDeviceName   ? "name " + device.GetDeviceName()
                                : device.useDeviceType ? "type " + device.GetDeviceType()
                                                       : std::string("id");
    ImGui::TextUnformatted(pairing.c_str());
    ImGui::TableNextColumn();
    ImGui::Text("%s", device.GetDeviceId().c_str());
    ImGui::TableNextColumn();
    const bool linked = device.GetLinkStatus();
    ImGui::TextColored(linked ? ImVec4(0.4f, 1, 0.5f, 1) : ImVec4(1, 0.6f, 0.4f, 1), "%s",
                       linked                   ? "linked"
                       : device.IsLinkPending() ? "linking"
                                                : "not linked");
    return expanded;
}

} // namespace

void DevicesPanel::Draw(Engine::Viewer&, Engine::Runtime& runtime) {
    if (!_record->clock) // the runtime outlives its scene's links, and with them the observers
        _record->clock = [&runtime] { return runtime.time().time; };
    // The clock is set above before Observe runs below, so the messages its observers record have
    // a time from the start.
    const auto managers = runtime.scene().FindObjectsOfType<Nubix::NubixManager>();
    if (managers.empty())
        ImGui::TextDisabled("No device manager in this scene.");
    for (Nubix::NubixManager* manager : managers) {
        // The tables of all managers share the label "devices"; the manager's address on the id
        // stack keeps their state apart.
        ImGui::PushID(manager);
        Nubix::MQTTHandler* link = manager->GetMQTTHandler();
        if (link) {
            Observe(*link);
            ImGui::Text("%s: broker %s:%d, %s", manager->sceneObject().name().c_str(), link->Host().c_str(),
                        link->Port(),
                        link->HasGivenUp()    ? "gave up (another instance holds the link)"
                        : link->IsConnected() ? "connected"
                                              : "connecting");
        } else {
            ImGui::Text("%s: no link", manager->sceneObject().name().c_str());
        }
        const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable;
        std::vector<std::string> expandedIds;
        if (ImGui::BeginTable("devices", 4, flags)) {
            ImGui::TableSetupColumn("Device");
            ImGui::TableSetupColumn("Pairs by");
            ImGui::TableSetupColumn("Id");
            ImGui::TableSetupColumn("State");
            ImGui::TableHeadersRow();
            for (const auto& ref : manager->GetDevices()) {
                const Nubix::Device* device = ref.Get();
                if (!device)
                    continue;
                // An open node has to be popped here, inside its own row. Its id is kept so that
                // the messages can be drawn after EndTable, outside the table's columns.
                if (DrawDeviceRow(*device)) {
                    expandedIds.push_back(device->GetDeviceId());
                    ImGui::TreePop();
                }
            }
            ImGui::EndTable();
        }
        // The messages of each opened device below the table, across the panel's whole width.
        for (const std::string& id : expandedIds) {
            // Each message table is labelled "messages", so the device id is pushed to tell them
            // apart.
            ImGui::PushID(id.c_str());
            DrawMessages(id);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

} // namespace Lumora
