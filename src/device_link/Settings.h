#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>

namespace Nubix {

// The broker's address, as a settings asset: {"type": "Nubix.Settings", "fields": {"host": ..., "port":
// ...}}.
class Settings : public Engine::SettingsAsset {
public:
    static constexpr const char* DefaultHost = "192.168.4.1";
    static constexpr int DefaultPort = 1883;

    std::string host = DefaultHost;
    int port = DefaultPort;

    static void Describe(Engine::TypeBuilder<Settings>& t);
};

} // namespace Nubix
