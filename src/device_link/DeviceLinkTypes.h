#pragma once

namespace Nubix {

// Registers the device link's reflected types (settings, device, device component, manager). Idempotent;
// call it before loading scenes that use them.
void RegisterDeviceLinkTypes();

} // namespace Nubix
