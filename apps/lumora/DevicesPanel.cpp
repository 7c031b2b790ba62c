/*
 * Draws one table of devices for each device manager in the scene and keeps a short log of the
 * messages that pass over its broker link. Draw hooks a link the first time it meets it; from then
 * on the link's observer appends lines to the shared record, and later frames read them back by
 * device id. Messages sent before that first drawn frame are therefore not in the log.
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

namespace Lumora {

namespace {

// Text payloads as they are (the protocol's are ASCII), anything else as hex; the no-payload byte as "-".
std::string ShowPayload(const std::optional<Nubix::Payload>& payload) {
    if (!payload || (payload->size() == 1 && (*payload)[0] == 0))
        return "-";
    // An empty payload leaves this true and so gives an empty string, not "-".
    bool text = true;
    for (uint8_t b : *payload)
        text = text && b >= 0x20 && b < 0x7f;
    std::string out;
    // The limit counts payload bytes, not printed characters: 70 bytes show the first 64, as up to
    // 128 hex digits, and then "... (70 bytes)".
    const size_t shown = std::min<size_t>(payload->size(), 64);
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
    // The incoming forms are tried first, because the general rule further down would take
    // "connected" or "device_message" for a device id.
    for (std::string_view kind : {"connected/", "disconnected/", "device_message/"})
        if (topic.rfind(kind, 0) == 0) {
            // The kind itself is the fallback text, replaced below by what follows the id except
            // for "connected/": "nubix/device_message/7/ping" gives "7" and "ping", while
            // "nubix/connected/7/x" gives "7" and "connected".
            rest = kind.substr(0, kind.size() - 1);
            topic.remove_prefix(kind.size());
            const size_t slash = topic.find('/');
            id = topic.substr(0, slash);
            if (slash != std::string_view::npos && kind != "connected/")
                rest = topic.substr(slash + 1);
            return !id.empty();
        }
    // An outgoing topic needs something after the id, and one sent to all_devices belongs to no
    // single device, so neither a bare id nor a broadcast is logged.
    const size_t slash = topic.find('/');
    if (slash == std::string_view::npos || topic.substr(0, slash) == "all_devices")
        return false;
    id = topic.substr(0, slash);
    rest = topic.substr(slash + 1);
    return !id.empty();
}

} // namespace

void DevicesPanel::Record::Add(const std::string& topic, const std::string& payload, bool outgoing) {
    // Both are views into topic, so whatever is kept past this call has to be copied, as the map
    // key and the formatted line are.
    std::string_view id, rest;
    if (!SplitDeviceTopic(topic, id, rest))
        return;
    auto it = messages.find(id);
    if (it == messages.end())
        it = messages.emplace(std::string(id), std::deque<std::string>{}).first;
    // The time is that of the last drawn frame, since Draw is what sets now; an outgoing message
    // at 12.5 starts with "  12.50 ->".
    it->second.push_back(fmt::format("{0:7.2f} {1} {2} {3}", now, outgoing ? "->" : "<-", rest, payload));
    // One line is added per call, so dropping one is enough to hold the limit.
    if (it->second.size() > MessagesPerDevice)
        it->second.pop_front();
}

void DevicesPanel::Observe(Nubix::MQTTHandler& link) {
    // The set remembers the links already hooked, which makes this cheap to call on every frame
    // and installs the observer once per link.
    if (!_observed.insert(&link).second)
        return;
    // The callback holds neither the panel nor a strong reference to the record, so once the panel
    // is gone the lock fails and the message is ignored.
    std::weak_ptr<Record> record = _record;
    link.SetMessageObserver([record](const Nubix::MessagePair& message, bool outgoing) {
        if (auto r = record.lock())
            r->Add(message.topic, ShowPayload(message.payload), outgoing);
    });
}

void DevicesPanel::Draw(Engine::Viewer&, Engine::Runtime& runtime) {
    _record->now = runtime.time().time;
    const auto managers = runtime.scene().FindObjectsOfType<Nubix::NubixManager>();
    if (managers.empty())
        ImGui::TextDisabled("No device manager in this scene.");
    for (Nubix::NubixManager* manager : managers) {
        // Every manager's table has the same name, "devices"; the pointer scope keeps their ImGui
        // ids apart.
        ImGui::PushID(manager);
        Nubix::MQTTHandler* link = manager->GetMQTTHandler();
        if (link) {
            Observe(*link);
            // Having given up is tested before being connected, so it is the state shown if both
            // hold.
            ImGui::Text("%s: broker %s:%d, %s", manager->sceneObject().name().c_str(), link->Host().c_str(),
                        link->Port(),
                        link->HasGivenUp()    ? "gave up (another instance holds the link)"
                        : link->IsConnected() ? "connected"
                                              : "connecting");
        } else {
            ImGui::Text("%s: no link", manager->sceneObject().name().c_str());
        }
        if (ImGui::BeginTable("devices", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Device");
            ImGui::TableSetupColumn("Pairs by");
            ImGui::TableSetupColumn("Id");
            ImGui::TableSetupColumn("State");
            ImGui::TableHeadersRow();
            for (const auto& ref : manager->GetDevices()) {
                const Nubix::Device* device = ref.Get();
                if (!device)
                    continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // The device pointer serves as the node's id, so two devices with equal paths
                // still open and close separately.
                const bool expanded = ImGui::TreeNodeEx(device, ImGuiTreeNodeFlags_SpanFullWidth, "%s",
                                                        device->sceneObject().Path().c_str());
                ImGui::TableNextColumn();
                // A name takes precedence over a type, and the plain id is used when neither flag
                // is set.
                const std::string pairing = device->useDeviceName   ? "name " + device->GetDeviceName()
                                            : device->useDeviceType ? "type " + device->GetDeviceType()
                                                                    : std::string("id");
                ImGui::TextUnformatted(pairing.c_str());
                ImGui::TableNextColumn();
                ImGui::Text("%s", device->GetDeviceId().c_str());
                ImGui::TableNextColumn();
                const bool linked = device->GetLinkStatus();
                ImGui::TextColored(linked ? ImVec4(0.4f, 1, 0.5f, 1) : ImVec4(1, 0.6f, 0.4f, 1), "%s",
                                   linked                    ? "linked"
                                   : device->IsLinkPending() ? "linking"
                                                             : "not linked");
                // No new row is started here, so the messages stack up inside the State cell.
                // TreePop is due only for an open node, hence its place in this branch.
                if (expanded) {
                    const auto found = _record->messages.find(device->GetDeviceId());
                    if (found == _record->messages.end() || found->second.empty())
                        ImGui::TextDisabled("no messages yet");
                    else
                        for (const std::string& line : found->second)
                            ImGui::TextUnformatted(line.c_str());
                    ImGui::TreePop();
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopID();
    }
}

} // namespace Lumora
