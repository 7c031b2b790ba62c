#pragma once

#include <cstdint>
#include <string>

namespace Networking {

// How the local peer takes part in a shared session. The names appear in log lines.
enum class StartType : int32_t { Server = 0, Host = 1, Client = 2 };

// "Server", "Host" or "Client"; the number for anything else.
std::string StartTypeName(StartType type);

} // namespace Networking
