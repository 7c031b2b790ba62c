#pragma once

#include "device_link/LinkOptions.h"
#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>

namespace Nubix {

// The broker's address and how to reach it, as a settings asset: {"type": "Nubix.Settings", "fields":
// {"host": ..., "port": ...}}. Only host and port are needed; the rest is for a venue's broker (see the
// README's venue section). The password itself is never in the asset (nor in the scene or the
// preferences): only the file or the environment variable it is read from.
class Settings : public Engine::SettingsAsset {
public:
    static constexpr const char* DefaultHost = "192.168.4.1";
    static constexpr int DefaultPort = 1883;

    std::string host = DefaultHost;
    int port = DefaultPort;
    // Login: none while empty. The password is read when the link is made, from passwordFile (its whole
    // content but a final line break) or from the environment variable passwordEnv; at most one is set.
    std::string username;
    std::string passwordFile;
    std::string passwordEnv;
    // TLS: the broker's certificate checked against caFile (the system's store if empty) and its name
    // against host; certFile and keyFile where the broker asks for a client certificate. Relative paths
    // are taken from the working directory.
    bool tls = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    // The first level of every topic, and the connection's name at the broker: games sharing a broker
    // each take their own.
    std::string topicRoot = "nubix";
    std::string clientId = LinkProtocol::ClientId;

    // The link's options, with the password read; false with an error naming the asset and the field.
    bool ToLinkOptions(LinkOptions& options, std::string& error) const;

    static void Describe(Engine::TypeBuilder<Settings>& t);
};

} // namespace Nubix
