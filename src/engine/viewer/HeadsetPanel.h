#pragma once

#include "engine/viewer/ViewerPanel.h"

namespace Engine {

// The simulated headset and controllers of a desktop run: whether a headset is present, its type code and
// whether it is worn, with buttons that mount and unmount it (the events reach behaviours at once), and each
// controller's haptic impulses (the one vibrating now, the last few sent), which a desktop cannot play.
class HeadsetPanel : public ViewerPanel {
public:
    const char* Title() const override { return "Headset"; }
    Dock dock() const override { return Dock::Left; }
    void Draw(Viewer& viewer, Runtime& runtime) override;
};

} // namespace Engine
