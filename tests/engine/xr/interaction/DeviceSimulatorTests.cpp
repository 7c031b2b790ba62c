/*
 * Checks that the simulator keeps a state for the headset and for each controller, and that linked
 * scene objects take their pose from those states when a frame runs. One test loads a scene with
 * every link and an explicit start pose, then moves the rig. The other empties the headset state
 * and checks that its object stays put.
 */
#include "support/RuntimeFixture.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/xr/interaction/XRDeviceSimulator.h"
#include "engine/xr/interaction/XRInteractionTypes.h"

using namespace Engine;

namespace {

// Offsets are added in float, so 1.5 - 0.3 need not equal 1.2f exactly; positions match when they
// lie less than 1e-5 apart.
MATCHER_P(Near, expected, "") {
    return Vector3::Distance(arg, expected) < 1e-5f;
}

class DeviceSimulatorTest : public Testing::RuntimeFixture {
protected:
    DeviceSimulatorTest() { RegisterXRInteractionTypes(); }
};

TEST_F(DeviceSimulatorTest, StatesStartAtTheHeadsetStartAndTheDeviceObjectsFollowThem) {
    // The numbers 2, 3 and 4 in the simulator's fields refer to the ids of the objects listed
    // after it, which come back as objects[1] to objects[3].
    auto objects = LoadScene({{"objects",
                               {{{"name", "Simulator"},
                                 {"components",
                                  {{{"type", "Engine.XRDeviceSimulator"},
                                    {"fields",
                                     {{"headsetStartPosition", {1, 1.5, 0}},
                                      {"leftControllerOffset", {-0.2, -0.3, 0.4}},
                                      {"headset", 2},
                                      {"leftController", 3},
                                      {"rightController", 4}}}}}}},
                                {{"id", 2}, {"name", "MainCamera"}},
                                {{"id", 3}, {"name", "Left"}},
                                {{"id", 4}, {"name", "Right"}}}}});
    auto* simulator = objects[0]->GetComponent<XRDeviceSimulator>();
    ASSERT_TRUE(simulator->hmdState() && simulator->leftControllerState() &&
                simulator->rightControllerState());
    EXPECT_THAT(simulator->hmdState()->devicePosition, Near(Vector3{1, 1.5f, 0}));
    EXPECT_THAT(simulator->hmdState()->centerEyePosition, Near(Vector3{1, 1.5f, 0}));
    // Start position plus offset: 1 - 0.2 = 0.8, 1.5 - 0.3 = 1.2 and 0 + 0.4 = 0.4.
    EXPECT_THAT(simulator->leftControllerState()->devicePosition, Near(Vector3{0.8f, 1.2f, 0.4f}));

    simulator->TranslateRig({0, 0, 2});
    simulator->rightControllerState()->deviceRotation = Quaternion::Euler(0, 90, 0);
    Frame();
    EXPECT_THAT(objects[1]->transform().position(), Near(Vector3{1, 1.5f, 2}));
    EXPECT_THAT(objects[2]->transform().position(), Near(Vector3{0.8f, 1.2f, 2.4f}));
    // No right offset was given in the scene, so the default applies: (1.15, 1.2, 2.35) lies
    // (0.15, -0.3, 0.35) from the moved headset at (1, 1.5, 2).
    EXPECT_THAT(objects[3]->transform().position(), Near(Vector3{1.15f, 1.2f, 2.35f}));
    // A yaw of 90 degrees turns forward from +z to +x.
    EXPECT_THAT(objects[3]->transform().forward(), Near(Vector3{1, 0, 0}));
    EXPECT_THAT(simulator->hmdState()->leftEyePosition,
                Near(Vector3{1 - XRDeviceSimulator::HalfEyeDistance, 1.5f, 2}));
}

TEST_F(DeviceSimulatorTest, AnEmptyStateMovesNothing) {
    SceneObject& camera = scene().CreateObject("MainCamera");
    camera.transform().SetPosition({5, 5, 5});
    auto& simulator = scene().CreateObject("Simulator").AddComponent<XRDeviceSimulator>();
    simulator.headset = Ref<SceneObject>(&camera);
    simulator.hmdState().reset();
    simulator.TranslateRig({1, 0, 0});
    Frame();
    EXPECT_THAT(camera.transform().position(), Near(Vector3{5, 5, 5}));
    // Only the headset state was emptied, so the left controller still takes the shift of 1 along
    // x, from -0.15 to 0.85.
    EXPECT_THAT(simulator.leftControllerState()->devicePosition, Near(Vector3{0.85f, 1.3f, 0.35f}));
}

} // namespace
