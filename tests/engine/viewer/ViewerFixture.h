#pragma once

#include "XvfbDisplay.h"
#include "engine/core/support/Errors.h"
#include "engine/math/Color.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/UITypes.h"
#include "engine/viewer/Viewer.h"
#include "support/RuntimeFixture.h"

#include <cmath>
#include <optional>
#include <string>

namespace ViewerTest {

// A runtime with a hidden viewer window (no panels) on a private display; skipped where no display can be
// made. Pixels are read from the last drawn frame at the window position of a world point.
class ViewerFixture : public Testing::RuntimeFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!EnsureDisplay(why))
            GTEST_SKIP() << why;
        Engine::RegisterRenderTypes();
        Engine::RegisterUITypes();
        Engine::RegisterPhysicsTypes();
        Engine::ViewerOptions options;
        options.width = 480;
        options.height = 360;
        options.visible = false;
        options.panels = false;
        try {
            viewer = &Engine::Viewer::Install(runtime, options);
        } catch (const Engine::EngineError& e) {
            GTEST_SKIP() << e.what();
        }
        viewer->cue().follow = false;
    }

    // The drawn colour where `world` shows, from the frame drawn last; nullopt when it is off screen.
    std::optional<Engine::Color> PixelAt(const Engine::Vector3& world) {
        const Engine::Screenshot shot = viewer->Capture();
        const auto at = viewer->camera().WorldToScreen(scene(), world, static_cast<float>(shot.width),
                                                       static_cast<float>(shot.height));
        if (!at)
            return std::nullopt;
        const int x = static_cast<int>(std::floor(at->x)), y = static_cast<int>(std::floor(at->y));
        if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
            return std::nullopt;
        return shot.At(x, y);
    }

    // 'r', 'g' or 'b' for the channel that clearly leads, 'w' for a light grey or white, '-' for dark.
    static char Hue(const Engine::Color& c) {
        const float top = std::max({c.r, c.g, c.b});
        if (top < 0.18f)
            return '-';
        if (std::min({c.r, c.g, c.b}) > top * 0.7f)
            return 'w';
        if (c.r == top && c.r > 1.6f * std::max(c.g, c.b))
            return 'r';
        if (c.g == top && c.g > 1.6f * std::max(c.r, c.b))
            return 'g';
        if (c.b == top && c.b > 1.6f * std::max(c.r, c.g))
            return 'b';
        return '?';
    }
    char HueAt(const Engine::Vector3& world) {
        const auto c = PixelAt(world);
        return c ? Hue(*c) : 'x';
    }

    Engine::Viewer* viewer = nullptr;
};

} // namespace ViewerTest
