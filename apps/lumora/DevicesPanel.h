#pragma once

#include "engine/viewer/ViewerPanel.h"

#include <deque>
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

    // What the observer records; shared with the observers, which may outlive the panel.
    struct Record {
        // By device id: "<game time> <direction> <topic after the id> <payload>", newest last.
        std::map<std::string, std::deque<std::string>, std::less<>> messages;
        double now = 0;
        void Add(const std::string& topic, const std::string& payload, bool outgoing);
    };

private:
    void Observe(Nubix::MQTTHandler& link);

    std::shared_ptr<Record> _record = std::make_shared<Record>();
    std::set<const Nubix::MQTTHandler*> _observed;
};

} // namespace Lumora
