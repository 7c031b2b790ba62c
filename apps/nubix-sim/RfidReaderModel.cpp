/*
 * Keeps the enabled switch, the tags lying on the reader and the last tag read. Enter and Leave
 * both refuse while the reader is disabled, so that the caller has no event to send.
 */
#include "RfidReaderModel.h"

#include <algorithm>

namespace NubixSim {

std::string RfidReaderModel::Enter(const std::string& tag) {
    if (!_enabled) {
        return "the RFID reader is disabled (the system turns it on with enable_rfid)";
    }
    if (std::find(_tags.begin(), _tags.end(), tag) == _tags.end()) {
        _tags.push_back(tag);
    }
    // A tag already on the reader is not listed twice but still counts as the latest read; Leave
    // does not clear this.
    _lastReadId = tag;
    return {};
}

std::string RfidReaderModel::Leave(const std::string& tag) {
    if (!_enabled) {
        return "the RFID reader is disabled (the system turns it on with enable_rfid)";
    }
    _tags.erase(std::remove(_tags.begin(), _tags.end(), tag), _tags.end());
    return {};
}

std::string RfidReaderModel::OnAction(const std::string& action, std::string_view, double) {
    // Both actions carry the value payload "0", which means nothing here.
    _enabled = action == "enable_rfid";
    // Disabling leaves the tag list and the last read tag as they were.
    return {};
}

std::string RfidReaderModel::OnGet(const std::string& variable, double) {
    if (variable == "enabled") {
        return _enabled ? "1" : "0";
    }
    return _lastReadId;
}

void RfidReaderModel::OnReset(double) {
    _enabled = false;
    _tags.clear();
    _lastReadId.clear();
}

void RfidReaderModel::Describe(nlohmann::ordered_json& state, double) {
    state["enabled"] = _enabled;
    state["tags"] = _tags;
    state["last_read_id"] = _lastReadId;
}

} // namespace NubixSim
