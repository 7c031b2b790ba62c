/*
 * Enters the device link's four types in the engine's type registry and describes the connection
 * settings to it, tying each field name to its member through a member pointer.
 */
#include "device_link/DeviceLinkTypes.h"

#include "device_link/Device.h"
#include "device_link/DeviceComponent.h"
#include "device_link/NubixManager.h"
#include "device_link/Settings.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"

namespace Nubix {

void RegisterDeviceLinkTypes() {
    Engine::TypeRegistry::Register<Settings>();
    Engine::TypeRegistry::Register<Device>();
    // Its Describe names Device as a required type, which the line above has already registered.
    Engine::TypeRegistry::Register<DeviceComponent>();
    Engine::TypeRegistry::Register<NubixManager>();
}

// Types without a .cpp of their own describe themselves here, where the field codecs are compiled anyway.
void Settings::Describe(Engine::TypeBuilder<Settings>& t) {
    t.Name("Nubix.Settings");
    t.Field("host", &Settings::host);
    // Port numbers have 16 bits, and 0 is no port a client can connect to.
    t.Field("port", &Settings::port, Engine::Range(1, 65535));
    t.Field("username", &Settings::username);
    // No field is described for the password itself, only these two.
    t.Field("passwordFile", &Settings::passwordFile);
    t.Field("passwordEnv", &Settings::passwordEnv);
    t.Field("tls", &Settings::tls);
    t.Field("caFile", &Settings::caFile);
    t.Field("certFile", &Settings::certFile);
    t.Field("keyFile", &Settings::keyFile);
    t.Field("topicRoot", &Settings::topicRoot);
    t.Field("clientId", &Settings::clientId);
}

} // namespace Nubix
