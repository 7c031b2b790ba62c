#pragma once

#include "Component.h"

#include <string>
#include <vector>

namespace NubixSim {

// The "rfid_reader" component. A disabled reader does not scan, so tags placed on it report nothing.
class RfidReaderModel : public Component {
public:
    std::string Type() const override { return "rfid_reader"; }

    bool Enabled() const { return _enabled; }
    const std::vector<std::string>& Tags() const { return _tags; }
    const std::string& LastReadId() const { return _lastReadId; }

    // A tag placed on / taken off the reader. Returns an error text (empty when the event is to be sent).
    // A leave for a tag the reader never saw is still reported: the system must cope with it.
    std::string Enter(const std::string& tag);
    std::string Leave(const std::string& tag);

protected:
    std::vector<std::string> Actions() const override { return {"enable_rfid", "disable_rfid"}; }
    std::vector<std::string> Variables() const override { return {"enabled", "last_read_id"}; }
    std::string OnAction(const std::string& action, std::string_view payload, double now) override;
    std::string OnGet(const std::string& variable, double now) override;
    void OnReset(double now) override;
    void Describe(nlohmann::ordered_json& state, double now) override;

private:
    bool _enabled = false;
    std::vector<std::string> _tags;
    std::string _lastReadId;
};

} // namespace NubixSim
