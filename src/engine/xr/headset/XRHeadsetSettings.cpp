/*
 * Binds the JSON field names of the headset settings to the members that hold them; headsetType
 * alone carries a bound, so a negative code breaks its AtLeast(0) rule.
 */
#include "engine/xr/headset/XRHeadsetSettings.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

void XRHeadsetSettings::Describe(TypeBuilder<XRHeadsetSettings>& t) {
    t.Name("Engine.XRHeadsetSettings");
    t.Field("present", &XRHeadsetSettings::present);
    t.Field("headsetType", &XRHeadsetSettings::headsetType, AtLeast(0));
    t.Field("mountedAtStart", &XRHeadsetSettings::mountedAtStart);
    t.Field("cameraRunning", &XRHeadsetSettings::cameraRunning);
    t.Field("cameraConfigurations", &XRHeadsetSettings::cameraConfigurations);
}

} // namespace Engine
