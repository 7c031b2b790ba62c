/*
 * Runs the pool table scene, six simulated pocket devices and a hidden viewer together, and judges
 * the result by colours read from the drawn picture. The test waits for the devices, loads the
 * scene and reads a pocket marker before and after the devices link. It then aims the cue with a
 * ray from the camera and reads the aiming line. A frame has to be drawn after a change before a
 * pixel can show it.
 */
#include "XvfbDisplay.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/viewer/Viewer.h"
#include "pockets/SimulatedPocketsFixture.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/TablePhysicsTypes.h"

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using Engine::Vector3;

// The pool room under a hidden viewer with the six simulated pockets on a private broker: the linked
// pockets light their markers, and the cue aimed from the viewer shows the aiming line.
class PoolRoomView : public PocketsTest::SimulatedPocketsFixture {
protected:
    // A missing display or a viewer that cannot start skips the test instead of failing it. Types
    // and physics are set up here, before the test loads the scene.
    void SetUp() override {
        std::string why;
        if (!ViewerTest::EnsureDisplay(why))
            GTEST_SKIP() << why;
        Lumora::RegisterTablePhysicsTypes();
        Engine::PhysicsWorld::Install(runtime);
        Engine::ViewerOptions options;
        options.width = 360;
        options.height = 640;
        options.visible = false;
        options.panels = false;
        try {
            viewer = &Engine::Viewer::Install(runtime, options);
        } catch (const Engine::EngineError& e) {
            GTEST_SKIP() << e.what();
        }
        viewer->cue().follow = false;
    }

    Engine::Color PixelAt(const Vector3& world) {
        const Engine::Screenshot shot = viewer->Capture();
        const auto at = viewer->camera().WorldToScreen(scene(), world, static_cast<float>(shot.width),
                                                       static_cast<float>(shot.height));
        EXPECT_TRUE(at.has_value());
        // A point projected onto the right or bottom edge would give an index one past the
        // picture; with a width of 360, x is held to 0..359.
        return shot.At(std::clamp(static_cast<int>(at->x), 0, shot.width - 1),
                       std::clamp(static_cast<int>(at->y), 0, shot.height - 1));
    }

    Engine::Viewer* viewer = nullptr;
};

TEST_F(PoolRoomView, LinkedPocketsLightTheirMarkersAndTheAimingLineShows) {
    ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pool_table.json");

    // Straight above the south-west pocket: its marker shows past the corner of the slate.
    const Vector3 marker{-0.69f, -0.18f, -1.32f};
    viewer->camera().LookAt(scene(), {-0.6525f, 1.0f, -1.2875f}, {-0.6525f, 0, -1.2875f});
    Frame();
    const Engine::Color unlinked = PixelAt(marker);
    EXPECT_LT(unlinked.g, 0.25f) << "dark grey before its device links";

    // A pocket counts as linked once it has an action. The first one without ends this check, and
    // the next pump tries again.
    ASSERT_TRUE(PumpUntil([&] {
        for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
            if (Actions(id).empty())
                return false;
        return true;
    })) << "the six pockets link";
    Frame();
    const Engine::Color linked = PixelAt(marker);
    EXPECT_GT(linked.g, 0.45f) << "the connected colour (0, 0.8, 0.4) on the marker";
    EXPECT_LT(linked.r, 0.2f);

    // The whole table from above; the pointer straight ahead of the cue ball aims the cue north.
    viewer->camera().LookAt(scene(), {0, 2.7f, 0}, {0, 0, 0});
    const Vector3 pointer{0, 0.03f, 0.3f};
    // The same point as the eye given to LookAt, so the ray is the one a pointer over that spot
    // would make.
    const Vector3 eye{0, 2.7f, 0};
    ASSERT_TRUE(viewer->cue().AimAt(runtime, Engine::Ray{eye, (pointer - eye).Normalized()}))
        << viewer->cue().lastError;
    const DesktopCue* cue = scene().FindObjectOfType<DesktopCue>();
    EXPECT_NEAR(cue->aim().z, 1, 1e-4f);
    Frames(2);
    // Both points lie at z = -0.2, one on the aiming line at x = 0 and one 0.2 to its side, so the
    // pair tells a line from a picture that is brighter overall.
    const Engine::Color onLine = PixelAt({0, 0.03f, -0.2f});
    const Engine::Color beside = PixelAt({0.2f, 0.0f, -0.2f});
    EXPECT_GT(onLine.r, 0.4f) << "the light line between the cue ball and the rack";
    EXPECT_LT(beside.r, 0.2f) << "the cloth beside it";
}

} // namespace
