#pragma once

#include "device_components/DeviceComponentTypes.h"
#include "device_link/Device.h"
#include "device_link/MQTTHandler.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/SilentAudioOutput.h"
#include "support/RuntimeFixture.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ComponentTest {

using Json = nlohmann::json;

// A runtime on a manual clock with the component types registered, a link that reaches no broker (what the
// devices send waits in its queue) and the silent audio output.
class ComponentFixture : public Testing::RuntimeFixture {
protected:
    ComponentFixture() {
        Nubix::Example::RegisterDeviceComponentTypes();
        Engine::AudioOutput::SetCurrent(audio);
    }
    ~ComponentFixture() override {
        runtime.CloseScene();
        Engine::AudioOutput::SetCurrent(nullptr);
    }

    // A device object (id "A1") with an EmptyColorRing (id 2) followed by `components`; a component that
    // names no fields gets none. The whole object joins the scene at once, so the device indexes them all.
    Nubix::Device& LoadDevice(const std::string& objectName, Json components,
                              Json deviceFields = Json::object()) {
        deviceFields["deviceId"] = "A1";
        Json list = Json::array({{{"type", "Nubix.Device"}, {"fields", deviceFields}},
                                 {{"type", "Lumora.EmptyColorRing"}, {"id", 2}}});
        for (auto& c : components)
            list.push_back(c);
        auto roots = LoadScene({{"objects", Json::array({{{"name", objectName}, {"components", list}}})}});
        Nubix::Device& device = *roots.at(0)->GetComponent<Nubix::Device>();
        link->AddDevice(device);
        return device;
    }
    static Json LedRingComponent(Json fields = Json::object()) {
        fields["colorRing"] = 2;
        return {{"type", "Nubix.Example.LedRing"}, {"fields", fields}};
    }

    // Links the device and waits out the 0.1 s; what it sent on linking stays queued.
    void Link(Nubix::Device& device) {
        device.SetLinkStatus(true);
        for (int i = 0; i < 20 && !device.linked; ++i)
            Frame(0.01);
        ASSERT_TRUE(device.linked);
    }

    // What was queued since the last call, as "<subtopic below nubix/A1/> <payload>".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (auto& m : link->TakeQueuedMessages()) {
            std::string topic = m.topic.rfind("nubix/A1/", 0) == 0 ? m.topic.substr(9) : m.topic;
            std::string payload = m.payload ? std::string(m.payload->begin(), m.payload->end()) : "<none>";
            out.push_back(topic + " " + payload);
        }
        return out;
    }

    std::unique_ptr<Nubix::MQTTHandler> link = Nubix::MQTTHandler::CreateOffline();
    std::shared_ptr<Engine::SilentAudioOutput> audio =
        std::make_shared<Engine::SilentAudioOutput>([this] { return runtime.time().realtime; });
};

} // namespace ComponentTest
