#pragma once

namespace Engine {

// Who receives a networked variable's value: every peer, or only the owner (the server always has it).
enum class NetworkVariableReadPermission { Everyone, Owner };
// Who may change it: only the server, or only the owner of its object.
enum class NetworkVariableWritePermission { Server, Owner };

} // namespace Engine
