#pragma once

#include "engine/viewer/ViewerPanel.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Nubix {
class MQTTHandler;
}

namespace Lumora {

// The viewer's devices panel: each device manager's broker link (address, connected), and per scene device
// its pairing, link state and the last messages to and from its physical device, which the panel sees
// through the link's message observer.
class DevicesPanel : public Engine::ViewerPanel {
public:
    static constexpr size_t MessagesPerDevice = 12;

    const char* Title() const override { return "Devices"; }
    void Draw(Engine::Viewer& viewer, Engine::Runtime& runtime) override;

    // One message to or from a device, stamped with the game time at which the link saw it.
    struct Message {
        double time = 0;
        bool outgoing = false;
        std::string topic; // after the device id
        std::string payload;
    };
    // What the observer records; shared with the observers, which may outlive the panel. The observers run
    // on the main thread whether or not the panel is shown, so each message carries its own arrival time.
    struct Record {
        std::map<std::string, std::deque<Message>, std::less<>> messages; // by device id, newest last
        std::function<double()> clock; // game time now; the panel sets it from its runtime
        void Add(const std::string& topic, const std::string& payload, bool outgoing);
    };

private:
    void Observe(Nubix::MQTTHandler& link);
    void DrawMessages(const std::string& deviceId);

    std::shared_ptr<Record> _record = std::make_shared<Record>();
    std::set<const Nubix::MQTTHandler*> _observed;
};

} // namespace Lumora
