/*
 * Formats a camera mode as text and registers its fields with their lower bounds.
 */
#include "engine/xr/headset/XRCameraConfiguration.h"

#include "engine/core/reflection/FieldCodec.h"

#include <fmt/format.h>

namespace Engine {

std::string XRCameraConfiguration::ToString() const {
    if (framerate == 0)
        return fmt::format("{0}x{1}", width, height);
    return fmt::format("{0}x{1} @ {2} Hz", width, height, framerate);
}

void XRCameraConfiguration::Describe(TypeBuilder<XRCameraConfiguration>& t) {
    t.Name("Engine.XRCameraConfiguration");
    // Width and height default to 0, below this minimum; framerate may be 0 because that means
    // unstated.
    t.Field("width", &XRCameraConfiguration::width, AtLeast(1));
    t.Field("height", &XRCameraConfiguration::height, AtLeast(1));
    t.Field("framerate", &XRCameraConfiguration::framerate, AtLeast(0));
}

} // namespace Engine
