#pragma once

#include "device_link/Device.h"
#include "device_link/MQTTHandler.h"
#include "device_link/NubixManager.h"
#include "device_link/Settings.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/files/SceneLoader.h"
#include "pockets/IOTController.h"
#include "pockets/Pocket.h"
#include "pockets/PocketDetector.h"
#include "pockets/PocketTypes.h"
#include "support/RuntimeFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace PocketsTest {

// What a reset sends after the connected pulse: the pulse stops, colour and intensity go back together.
inline const std::vector<std::string> ResetAfterPulse = {"stop_pulse 0", "set_color_all_leds 0/0/0",
                                                         "set_intensity 0"};

using Json = nlohmann::json;

inline const std::vector<std::string>& AllLocations() {
    static const std::vector<std::string> locations = {"SouthWest", "West", "NorthWest",
                                                       "NorthEast", "East", "SouthEast"};
    return locations;
}

// A loopback port bound by this test and never listened on: the manager's link is refused at once and
// no other test's broker can take the port while the test runs.
class ClosedPort {
public:
    ClosedPort() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("ClosedPort: cannot bind a loopback port");
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

// Scenes on the real assets (pocket template, marker material) with every device-link settings asset
// pointed at a closed loopback port. Devices are moved onto an offline link when they are linked, so
// the ring commands they send can be read back in order.
class PocketsFixture : public Testing::RuntimeFixture {
protected:
    PocketsFixture() : offline(Nubix::MQTTHandler::CreateOffline()) {
        Lumora::RegisterPocketTypes();
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
                settings->host = "127.0.0.1";
                settings->port = _closedPort.Port();
            }
        });
    }
    // The manager's link must be gone before the port is released.
    ~PocketsFixture() override { runtime.CloseScene(); }

    static Json Config(const std::string& location, const std::string& pairingValue = {},
                       const std::string& pairingType = "DeviceName") {
        return {{"pairingType", pairingType},
                {"pairingValue", pairingValue.empty() ? location : pairingValue},
                {"connectedColor", {0, 0.8, 0.4, 1}},
                {"pocketLocation", location}};
    }
    static Json Configs(const std::vector<std::string>& locations = AllLocations()) {
        Json configs = Json::array();
        for (const auto& location : locations)
            configs.push_back(Config(location));
        return configs;
    }
    static Json Detector(const std::string& location) {
        return {{"name", location + "Marker"},
                {"components",
                 {{{"type", "Engine.MeshRenderer"},
                   {"fields", {{"materials", {"materials/pocket_marker.json"}}}}},
                  {{"type", "PocketDetector"},
                   {"fields",
                    {{"pocketLocation", location}, {"defaultMaterial", "materials/pocket_marker.json"}}}}}}};
    }

    // The manager alone: for pockets made by hand with MakePocket.
    Nubix::NubixManager& LoadManager() {
        auto roots = LoadScene({{"objects",
                                 {{{"name", "GameManager"},
                                   {"components",
                                    {{{"type", "Nubix.NubixManager"},
                                      {"fields", {{"settings", "settings/pockets_loopback.json"}}}}}}}}}});
        manager = roots.at(0)->GetComponent<Nubix::NubixManager>();
        return *manager;
    }

    // A pocket from the real template, initialised as the controller would.
    Lumora::Pocket& MakePocket(const Json& config, const Json& common = Json::object()) {
        auto tmpl = runtime.assets().LoadTemplate("templates/pocket.json");
        auto* pocket = Engine::SceneLoader::Instantiate(runtime, *tmpl).GetComponent<Lumora::Pocket>();
        Lumora::Pocket::PocketDeviceConfig deviceConfig;
        Lumora::Pocket::PocketCommonConfig commonConfig;
        Engine::LoadContext ctx;
        ctx.file = "test";
        Engine::FieldCodec<Lumora::Pocket::PocketDeviceConfig>::Read(config, deviceConfig, ctx, "");
        Engine::FieldCodec<Lumora::Pocket::PocketCommonConfig>::Read(common, commonConfig, ctx, "");
        pocket->Initialize(deviceConfig, commonConfig, *manager);
        return *pocket;
    }

    // Manager, controller and markers; runs the first frame, in which the controller creates its pockets.
    Lumora::IOTController& LoadController(const Json& configs = Configs(),
                                          const Json& common = Json::object(),
                                          const std::vector<std::string>& markers = AllLocations()) {
        Json fields = {{"pocketPrefab", "templates/pocket.json"},
                       {"pocketsCommonConfig", common},
                       {"pocketsDeviceConfigs", configs}};
        Json objects = {
            {{"name", "GameManager"},
             {"components",
              {{{"type", "Nubix.NubixManager"}, {"fields", {{"settings", "settings/pockets_loopback.json"}}}},
               {{"type", "Lumora.IOTController"}, {"fields", fields}}}}}};
        for (const auto& location : markers)
            objects.push_back(Detector(location));
        auto roots = LoadScene({{"objects", objects}});
        manager = roots.at(0)->GetComponent<Nubix::NubixManager>();
        controller = roots.at(0)->GetComponent<Lumora::IOTController>();
        Frame();
        return *controller;
    }

    Lumora::Pocket& PocketAt(Lumora::PocketEnum location) {
        Lumora::Pocket* pocket = controller->GetPocket(location);
        if (!pocket)
            throw std::runtime_error("no pocket at " + Lumora::ToString(location));
        return *pocket;
    }

    // Links the pocket's device under the id `id` and lets the 0.1 s link delay pass.
    void Link(Lumora::Pocket& pocket, const std::string& id) {
        auto* device = pocket.GetComponent<Nubix::Device>();
        device->SetMQTTHandler(offline.get());
        device->LinkDevice(id);
        RunFor(0.12);
    }
    // Links every pocket of the controller, each under its location's identifier, and forgets what that sent.
    void LinkAll() {
        for (const auto& name : AllLocations())
            if (Lumora::Pocket* pocket = controller->GetPocket(Location(name))) {
                auto* device = pocket->GetComponent<Nubix::Device>();
                device->SetMQTTHandler(offline.get());
                device->LinkDevice(name);
            }
        RunFor(0.12);
        Sent();
    }

    static Lumora::PocketEnum Location(const std::string& name) {
        for (size_t i = 0; i < AllLocations().size(); ++i)
            if (AllLocations()[i] == name)
                return static_cast<Lumora::PocketEnum>(i);
        throw std::runtime_error("no location " + name);
    }

    // The ring commands sent since the last call, as "<device id> <action> <payload>".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const auto& message : offline->TakeQueuedMessages()) {
            // nubix/<id>/action/led_ring/<action>
            std::string topic = message.topic.substr(std::string("nubix/").size());
            const std::string id = topic.substr(0, topic.find('/'));
            const std::string action = topic.substr(topic.rfind('/') + 1);
            const std::string payload =
                message.payload ? std::string(message.payload->begin(), message.payload->end()) : "<none>";
            out.push_back(id + " " + action + " " + payload);
        }
        return out;
    }
    // Only the commands for one device, without its id.
    static std::vector<std::string> For(const std::vector<std::string>& sent, const std::string& id) {
        std::vector<std::string> out;
        for (const auto& line : sent)
            if (line.rfind(id + " ", 0) == 0)
                out.push_back(line.substr(id.size() + 1));
        return out;
    }

    std::unique_ptr<Nubix::MQTTHandler> offline;
    Nubix::NubixManager* manager = nullptr;
    Lumora::IOTController* controller = nullptr;

private:
    ClosedPort _closedPort;
};

} // namespace PocketsTest
