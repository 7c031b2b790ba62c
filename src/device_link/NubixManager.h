#pragma once

#include "device_link/Device.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <functional>
#include <memory>
#include <vector>

namespace Nubix {

class MQTTHandler;
class Settings;

// Owns the scene's broker link: creates it from the settings asset, registers the devices, pumps it every
// frame, and on destruction tells the devices that the system quits and shuts it down. Main thread only.
class NubixManager : public Engine::Behaviour {
public:
    static constexpr const char* QuitTopic = "nubix/all_devices/reset_all_components/kestro_quit";

    // Registers a device created after the manager and asks the physical devices to announce themselves.
    void AddDevice(Device& device);

    // New lists, in registration order; devices that no longer exist are left out.
    std::vector<Engine::Ref<Device>> GetDevices() const;
    std::vector<Engine::Ref<Device>> GetConnectedDevices() const;
    // True when every registered device is linked, and when none is registered.
    bool AllDevicesConnected() const;
    // The component of kind T on each (linked) device's own scene object, where it has one.
    template <class T> std::vector<Engine::Ref<T>> GetDevicesWithComponent(bool onlyLinked = true) const;

    // How a manager makes its link from the settings: by default a connection to host:port. Tools and the
    // fuzz targets that must reach no broker install one that returns MQTTHandler::CreateOffline(); an
    // empty function restores the default. Process-wide; set before a scene with a manager loads.
    using LinkFactory = std::function<std::unique_ptr<MQTTHandler>(const Settings& settings)>;
    static void SetLinkFactory(LinkFactory factory);

    // Changes a manager makes to its settings asset before it creates the link: how an app applies its
    // command-line broker options. Process-wide; set before a scene with a manager loads; an empty
    // function removes it. The asset is shared, so the change shows wherever it is read.
    using SettingsOverride = std::function<void(Settings& settings)>;
    static void SetSettingsOverride(SettingsOverride change);

    // The link; nullptr when it could not be created.
    MQTTHandler* GetMQTTHandler() const { return _mqttHandler.get(); }

    NubixManager();
    ~NubixManager() override;

    void OnCreate() override;
    void OnUpdate() override;
    void OnDestroy() override;

    static void Describe(Engine::TypeBuilder<NubixManager>& t);

private:
    std::shared_ptr<Settings> _settings;
    std::unique_ptr<MQTTHandler> _mqttHandler;
    std::vector<Engine::Ref<Device>> _devices;
};

template <class T> std::vector<Engine::Ref<T>> NubixManager::GetDevicesWithComponent(bool onlyLinked) const {
    std::vector<Engine::Ref<T>> components;
    for (const auto& device : onlyLinked ? GetConnectedDevices() : GetDevices()) {
        if (T* component = device->sceneObject().template GetComponent<T>())
            components.emplace_back(component);
    }
    return components;
}

} // namespace Nubix
