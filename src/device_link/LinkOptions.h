#pragma once

#include "device_link/LinkProtocol.h"

#include <string>

namespace Nubix {

// Everything a link needs to reach its broker; made from the settings asset (NubixManager), with the
// password already read. The defaults are the devices' own access point: plain TCP, no login, the root
// "nubix" and the client id "Kestro_Client".
struct LinkOptions {
    std::string host = "192.168.4.1";
    int port = 1883;
    // Login: none while the user name is empty. The password is never logged.
    std::string username;
    std::string password;
    // TLS: the broker's certificate is checked against caFile (the system's store if empty) and its name
    // against host; certFile and keyFile are this client's own certificate and key, where the broker asks
    // for one.
    bool tls = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    // Every topic the link builds starts with topicRoot; clientId names the connection at the broker.
    // Games sharing one broker each take their own.
    std::string topicRoot = "nubix";
    std::string clientId = LinkProtocol::ClientId;
    // How many publishes the client may hold before it refuses more for a while.
    int clientBufferSize = LinkProtocol::ClientBufferSize;
};

// The topics of one link, from its root and client id.
struct LinkTopics {
    explicit LinkTopics(const std::string& topicRoot = "nubix", const std::string& clientId = LinkProtocol::ClientId)
        : root(topicRoot), will(topicRoot + "/all_devices/reset_all_components"),
          announce(topicRoot + "/all_devices/are_you_connected"),
          quit(topicRoot + "/all_devices/reset_all_components/kestro_quit"),
          owner(topicRoot + "/link_owner/" + clientId + "/claim"), ownerSync(topicRoot + "/link_owner/" + clientId + "/sync"),
          ownerPrefix(topicRoot + "/link_owner/" + clientId + "/"), connected(topicRoot + "/connected/#"),
          disconnected(topicRoot + "/disconnected/#"), deviceMessages(topicRoot + "/device_message/#"),
          ownerFilter(ownerPrefix + "#") {}
    std::string root;
    std::string will;
    std::string announce;
    std::string quit;
    std::string owner;
    std::string ownerSync;
    std::string ownerPrefix;
    std::string connected;
    std::string disconnected;
    std::string deviceMessages;
    std::string ownerFilter;
};

} // namespace Nubix
