#pragma once

namespace Nubix::Example {

// Registers the device components and ring mirrors (and the device-link, render, UI and audio types they
// use) with the type registry. Idempotent; call it before loading scenes that use them.
void RegisterDeviceComponentTypes();

} // namespace Nubix::Example
