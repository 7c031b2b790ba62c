#pragma once

#include <cstdint>

namespace Networking {

// The role of the peer an avatar belongs to; travels as its 32-bit value.
enum class PlayerType : int32_t { Server = 0, Host = 1, Client = 2 };

} // namespace Networking
