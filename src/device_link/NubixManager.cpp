/*
 * Ties a broker link's life to that of a scene behaviour. OnCreate applies the process-wide
 * override to the settings, makes the link through the installed factory or else from the
 * settings' own options, and hands it the devices found in the scene. OnUpdate pumps the link;
 * OnDestroy sends the quit message before shutting it down. Without a link the manager keeps
 * running: devices passed to AddDevice are still recorded, and the queries answer from that list.
 */
#include "device_link/NubixManager.h"

#include "device_link/MQTTHandler.h"
#include "device_link/Settings.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Time.h"

#include <algorithm>

namespace Nubix {

// Out of line: the header only names the broker link and the settings.
NubixManager::NubixManager() = default;
NubixManager::~NubixManager() = default;

namespace {
// A function-local static is built on first use, so SetLinkFactory works even during another
// file's static initialisation.
NubixManager::LinkFactory& CurrentLinkFactory() {
    static NubixManager::LinkFactory factory;
    return factory;
}
NubixManager::SettingsOverride& CurrentSettingsOverride() {
    static NubixManager::SettingsOverride change;
    return change;
}
} // namespace

void NubixManager::SetSettingsOverride(SettingsOverride change) {
    CurrentSettingsOverride() = std::move(change);
}

void NubixManager::SetLinkFactory(LinkFactory factory) {
    CurrentLinkFactory() = std::move(factory);
}

void NubixManager::Describe(Engine::TypeBuilder<NubixManager>& t) {
    t.Name("Nubix.NubixManager");
    t.Field("settings", &NubixManager::_settings);
}

void NubixManager::OnCreate() {
    // Logged rather than thrown: a behaviour whose creation throws is never destroyed, and the closing
    // line must still be written.
    if (!_settings) {
        Engine::Log::Error("NubixManager on '{0}' has no settings asset: set its 'settings' field to a "
                           "Nubix.Settings asset. No broker link is created",
                           sceneObject().Path());
        return;
    }
    // Runs before the link is made, so a factory and ToLinkOptions both see the changed values. An
    // empty function tests false and is skipped.
    if (const SettingsOverride& change = CurrentSettingsOverride())
        change(*_settings);
    Engine::Log::Info("Creating MQTTHandler {0}:{1}", _settings->host, _settings->port);
    if (const LinkFactory& factory = CurrentLinkFactory()) {
        _mqttHandler = factory(*_settings);
    } else {
        LinkOptions options;
        std::string error;
        if (!_settings->ToLinkOptions(options, error)) {
            Engine::Log::Error("NubixManager on '{0}': {1}. No broker link is created", sceneObject().Path(), error);
            return;
        }
        _mqttHandler = std::make_unique<MQTTHandler>(std::move(options));
    }
    // A factory may return null. The scene's devices are then not collected either, so the lists
    // hold only what AddDevice was given.
    if (!_mqttHandler)
        return;
    for (Device* device : sceneObject().scene().FindObjectsOfType<Device>()) {
        Engine::Log::Info(device->ToString());
        _devices.emplace_back(device);
        _mqttHandler->AddDevice(*device);
    }
}

void NubixManager::OnUpdate() {
    if (_mqttHandler)
        _mqttHandler->Update();
}

void NubixManager::OnDestroy() {
    if (_mqttHandler) {
        // The client only queues publishes: wait (briefly) until the quit message has left, so the
        // disconnect cannot overtake it.
        _mqttHandler->SendMessageImediate(_mqttHandler->Topics().quit, std::nullopt, MQTTHandler::MaxDeliveryWait);
        _mqttHandler->Shutdown();
        _mqttHandler.reset();
    }
    Engine::Log::Info("Application ending after {0} seconds", static_cast<float>(Engine::Time::time()));
}

void NubixManager::AddDevice(Device& device) {
    const Engine::Ref<Device> handle(device);
    // A device already registered stops here, so a repeated call neither adds it to the link again
    // nor asks for another announcement.
    if (std::find(_devices.begin(), _devices.end(), handle) != _devices.end())
        return;
    _devices.push_back(handle);
    if (!_mqttHandler)
        return;
    _mqttHandler->AddDevice(device);
    _mqttHandler->SendMessageImediate(_mqttHandler->Topics().announce);
}

std::vector<Engine::Ref<Device>> NubixManager::GetDevices() const {
    std::vector<Engine::Ref<Device>> devices;
    // The Ref of a device that is gone tests false: its entry stays in _devices and is only left
    // out of the copy.
    for (const auto& device : _devices)
        if (device)
            devices.push_back(device);
    return devices;
}

std::vector<Engine::Ref<Device>> NubixManager::GetConnectedDevices() const {
    std::vector<Engine::Ref<Device>> devices;
    for (const auto& device : _devices)
        if (device && device->linked)
            devices.push_back(device);
    return devices;
}

bool NubixManager::AllDevicesConnected() const {
    // A device that is gone counts as linked, so it cannot hold the answer at false. With one
    // linked, one gone and one unlinked, the result turns true once the last one links.
    return std::all_of(_devices.begin(), _devices.end(),
                       [](const auto& device) { return !device || device->linked; });
}

} // namespace Nubix
