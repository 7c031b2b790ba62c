/*
 * Draws two ring displays side by side, one of sprites and one of UI images, and reads hues at
 * points on them to check where segments lie and which way they run. SetUp gives both rings 24
 * segments of 15 degrees, blue except for a red segment 0, so the red spot marks the pattern's
 * position. The tests then change a ring, draw a frame and look again.
 */
#include "ViewerFixture.h"

#include "device_components/ColorRingSprite.h"
#include "device_components/ColorRingUI.h"
#include "device_components/DeviceComponentTypes.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/math/Mathf.h"

#include <cmath>

namespace {

using Engine::Vector3;

// The two drawn ring mirrors, as the viewer shows them from their front: segment 0 red, the rest blue.
class RingMirrorView : public ViewerTest::ViewerFixture {
protected:
    // A skip in the base SetUp returns from that function alone, so it has to be checked here
    // before the viewer, still null then, is used.
    void SetUp() override {
        ViewerFixture::SetUp();
        if (IsSkipped())
            return;
        Nubix::Example::RegisterDeviceComponentTypes();
        LoadScene(nlohmann::json::parse(R"({"objects": [
            {"name": "SpriteRing", "transform": {"position": [-0.6, 0, 0]},
             "components": [{"type": "Nubix.Example.ColorRingSprite",
                             "fields": {"segmentPrefab": "templates/led_segment_sprite.json", "ledSize": 0.15}}]},
            {"name": "UIRing", "transform": {"position": [0.6, 0, 0]},
             "components": [{"type": "Nubix.Example.ColorRingUI",
                             "fields": {"segmentPrefab": "templates/led_segment_ui.json"}}]}
        ]})"));
        viewer->camera().LookAt(scene(), {0, 0, -2}, {0, 0, 0});
        for (Nubix::Example::ColorRingBase* ring :
             {static_cast<Nubix::Example::ColorRingBase*>(
                  scene().FindObjectOfType<Nubix::Example::ColorRingSprite>()),
              static_cast<Nubix::Example::ColorRingBase*>(
                  scene().FindObjectOfType<Nubix::Example::ColorRingUI>())}) {
            ring->SetNumberOfSegments(24);
            // The order matters: the uniform colour covers all segments, so segment 0 is made red
            // after it.
            ring->SetUniformColor(Engine::Color::blue());
            ring->SetSegmentColor(0, Engine::Color::red());
        }
        Frame();
    }

    // A point of a ring at `degrees` clockwise from its bottom (as seen looking along +z).
    static Vector3 OnRing(float centreX, float radius, float degrees) {
        // At 0 degrees this gives (centreX, -radius), the bottom; at 90 it gives (centreX -
        // radius, 0), the left.
        const float a = degrees * Engine::Mathf::Deg2Rad;
        return {centreX - radius * std::sin(a), -radius * std::cos(a), 0};
    }
};

TEST_F(RingMirrorView, SpriteRingShowsSegmentZeroAtTheBottomAndRunsClockwise) {
    // The LEDs are 0.15 wide and their outer edges touch a circle of radius 0.5, so their centres
    // lie at 0.425.
    const float radius = 0.5f - 0.15f * 0.5f;
    EXPECT_EQ(HueAt(OnRing(-0.6f, radius, 0)), 'r');
    EXPECT_EQ(HueAt(OnRing(-0.6f, radius, 90)), 'b') << "segment 6, on the left";
    EXPECT_EQ(HueAt({-0.6f, 0, 0}), '-') << "the ring's middle is empty";

    // A rotation of one step (15 degrees) moves the pattern one position clockwise.
    scene().FindObjectOfType<Nubix::Example::ColorRingSprite>()->SetRotation(15);
    Frame();
    EXPECT_EQ(HueAt(OnRing(-0.6f, radius, 0)), 'b');
    EXPECT_EQ(HueAt(OnRing(-0.6f, radius, 15)), 'r');
}

TEST_F(RingMirrorView, UiRingFillsOneTwentyFourthPerSegmentClockwiseFromTheBottom) {
    // A filled segment starts at its angle, where a sprite is centred on it, so 7.5 degrees is the
    // middle of segment 0 here.
    EXPECT_EQ(HueAt(OnRing(0.6f, 0.35f, 7.5f)), 'r') << "segment 0 covers 0 to 15 degrees clockwise";
    EXPECT_EQ(HueAt(OnRing(0.6f, 0.35f, -7.5f)), 'b') << "segment 23 just counter-clockwise of the bottom";
    EXPECT_EQ(HueAt(OnRing(0.6f, 0.35f, 180)), 'b');

    scene().FindObjectOfType<Nubix::Example::ColorRingUI>()->SetIntensity(0);
    Frame();
    EXPECT_EQ(HueAt(OnRing(0.6f, 0.35f, 7.5f)), '-') << "intensity 0 draws the ring black";
}

} // namespace
