#pragma once

#include "device_link/Device.h"
#include "device_link/DeviceComponent.h"
#include "device_link/DeviceLinkTypes.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "support/RuntimeFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace LinkTest {

inline Testing::CallRecorder& Calls() {
    static Testing::CallRecorder recorder;
    return recorder;
}

// The real time of the behaviour's runtime in hundredths of a second, for readable call records. Hooks
// also fire from test code between frames, so this reads the runtime, not the Time facade.
inline std::string At(const Engine::Behaviour& behaviour) {
    return "@" + std::to_string(std::lround(behaviour.runtime().clock().Now() * 100));
}

inline std::string Text(const Nubix::Payload& payload) {
    return std::string(payload.begin(), payload.end());
}

// A device component that records what reaches it and exposes the protected send forms.
template <const char* Type> class RecordingComponent : public Nubix::DeviceComponent {
public:
    std::string GetComponentType() const override { return Type; }
    void OnEvent(const std::string& eventType, const Nubix::Payload& payload) override {
        Calls().Add(name() + "." + Type + ".OnEvent(" + eventType + ", " + Text(payload) + ")");
    }
    void OnValue(const std::string& variable, const Nubix::Payload& value) override {
        Calls().Add(name() + "." + Type + ".OnValue(" + variable + ", " + Text(value) + ")");
    }
    void OnConnect() {
        Calls().Add(name() + "." + Type + ".OnConnect linked=" + (device()->linked ? "1" : "0") + At(*this));
    }
    void OnDisconnect() {
        Calls().Add(name() + "." + Type + ".OnDisconnect linked=" + (device()->linked ? "1" : "0") +
                    At(*this));
    }

    using DeviceComponent::SendAction;

    static void Describe(Engine::TypeBuilder<RecordingComponent>& t) {
        DeviceComponent::Describe(t);
        t.Name(std::string("LinkTest.") + Type);
        t.Method("OnConnect", &RecordingComponent::OnConnect);
        t.Method("OnDisconnect", &RecordingComponent::OnDisconnect);
    }
};

inline constexpr char LedRingType[] = "led_ring";
inline constexpr char ReaderType[] = "rfid_reader";
using LedRingProbe = RecordingComponent<LedRingType>;
using ReaderProbe = RecordingComponent<ReaderType>;

// A plain behaviour next to a device: gets OnConnect()/OnDisconnect() by name like the components do.
class LinkListener : public Engine::Behaviour {
public:
    void OnConnect() { Calls().Add(name() + ".Listener.OnConnect" + At(*this)); }
    void OnDisconnect() { Calls().Add(name() + ".Listener.OnDisconnect" + At(*this)); }
    static void Describe(Engine::TypeBuilder<LinkListener>& t) {
        t.Name("LinkTest.LinkListener");
        t.Method("OnConnect", &LinkListener::OnConnect);
        t.Method("OnDisconnect", &LinkListener::OnDisconnect);
    }
};

// A runtime on a manual clock with the link's types registered and a link that reaches no broker.
class LinkFixture : public Testing::RuntimeFixture {
protected:
    LinkFixture() {
        Nubix::RegisterDeviceLinkTypes();
        Engine::TypeRegistry::Register<LedRingProbe>();
        Engine::TypeRegistry::Register<ReaderProbe>();
        Engine::TypeRegistry::Register<LinkListener>();
        Calls().Clear();
    }
    ~LinkFixture() override { Calls().Clear(); }

    // DeviceSetup{"A1"} pairs by id only; ByName and ByType say how else the device pairs.
    struct DeviceSetup {
        DeviceSetup(std::string deviceId = "", std::string deviceName = "", std::string deviceType = "")
            : id(std::move(deviceId)), name(std::move(deviceName)), type(std::move(deviceType)) {}
        static DeviceSetup ByName(std::string deviceName, std::string deviceId = "") {
            DeviceSetup setup(std::move(deviceId), std::move(deviceName));
            setup.useName = true;
            return setup;
        }
        static DeviceSetup ByType(std::string deviceType, std::string deviceId = "") {
            DeviceSetup setup(std::move(deviceId), "", std::move(deviceType));
            setup.useType = true;
            return setup;
        }
        std::string id;
        std::string name;
        std::string type;
        bool useName = false;
        bool useType = false;
    };

    // A device object in the scene format; `components` are type names added after the device.
    static nlohmann::json DeviceObject(const std::string& objectName, const DeviceSetup& setup,
                                       std::vector<std::string> components = {"LinkTest.led_ring"},
                                       nlohmann::json children = nlohmann::json::array()) {
        nlohmann::json list = nlohmann::json::array();
        list.push_back({{"type", "Nubix.Device"},
                        {"fields",
                         {{"deviceId", setup.id},
                          {"deviceName", setup.name},
                          {"deviceType", setup.type},
                          {"useDeviceName", setup.useName},
                          {"useDeviceType", setup.useType}}}});
        for (const auto& type : components)
            list.push_back({{"type", type}});
        return {{"name", objectName}, {"components", list}, {"children", children}};
    }

    // Loads the object (its whole tree joins the scene at once, so the device indexes its components).
    Nubix::Device& LoadDevice(const nlohmann::json& object) {
        auto roots = LoadScene({{"objects", nlohmann::json::array({object})}});
        return *roots.at(0)->GetComponent<Nubix::Device>();
    }

    Nubix::Device& MakeDevice(const std::string& objectName, const DeviceSetup& setup) {
        return LoadDevice(DeviceObject(objectName, setup));
    }

    // Delivers a message as the client's thread would, then dispatches it.
    void Deliver(const std::string& topic, const std::string& payload = "") {
        link->HandleMQTTMessage(topic, Nubix::Payload(payload.begin(), payload.end()));
        link->Update();
    }

    std::unique_ptr<Nubix::MQTTHandler> link = Nubix::MQTTHandler::CreateOffline();
};

} // namespace LinkTest
