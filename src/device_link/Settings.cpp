/*
 * Describes the broker address fields for reflection, declaring 1 to 65535 as the port's range.
 */
#include "device_link/Settings.h"

#include "engine/core/FieldCodec.h"

namespace Nubix {

void Settings::Describe(Engine::TypeBuilder<Settings>& t) {
    t.Name("Nubix.Settings");
    t.Field("host", &Settings::host);
    t.Field("port", &Settings::port, Engine::Range(1, 65535));
}

} // namespace Nubix
