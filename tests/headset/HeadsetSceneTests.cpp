/*
 * Loads the shipped headset scene and checks that its parts work together. The first test lets a
 * scenario service drive the runtime until it asks to quit, collecting what the simulator did on
 * the way, and then compares the order of events, the haptic impulses and the log. The second
 * loads the same scene with one field changed in memory and checks that the camera choice stays
 * off.
 */
#include "support/RuntimeFixture.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/xr/headset/XRHeadset.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "headset/HeadsetTypes.h"

#include <string>
#include <vector>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

class HeadsetSceneTest : public Testing::RuntimeFixture {
protected:
    // The scene file names its components by type, so the types must be registered before a test
    // loads it.
    HeadsetSceneTest() {
        RegisterPhysicsTypes();
        Lumora::RegisterHeadsetTypes();
    }
};

// The shipped scene and scenario, as `lumora --scene assets/scenes/headset.json --scenario
// assets/scenarios/headset_demo.json` runs them: a headset linked to the PC is put on, taken off and put on
// again, and the right hand selects the button.
TEST_F(HeadsetSceneTest, TheShippedScenarioMountsUnmountsAndSelects) {
    // The service is in place before the scene is loaded and before the first frame runs.
    runtime.AddService(
        std::make_unique<Scenario>(Scenario::Load(runtime.assets().Resolve("scenarios/headset_demo.json"))));
    SceneLoader::LoadScene(runtime, runtime.assets().Resolve("scenes/headset.json"));
    SceneObject* simulator = scene().Find("XR Device Simulator", true);
    ASSERT_NE(simulator, nullptr);
    std::vector<std::string> active;
    XRHeadset& headset = XRHeadset::Of(runtime);
    // Added after the scene is loaded, these run behind the simulator's own listeners and record
    // the state it has just reached: "hidden" after a mount, "shown" after an unmount.
    headset.mounted.AddListener([&] { active.push_back(simulator->activeSelf() ? "shown" : "hidden"); });
    headset.unmounted.AddListener([&] { active.push_back(simulator->activeSelf() ? "shown" : "hidden"); });

    Frame();
    EXPECT_THAT(scene().Find("MainCamera")->transform().position().z, ::testing::FloatNear(-2, 1e-5f))
        << "the simulated headset starts at the simulator's object";
    // The limit is 400 frames of 0.05 seconds, or 20 seconds of simulated time. A scenario that
    // never asks to quit fails at the assertion below instead of looping forever.
    for (int i = 0; i < 400 && !runtime.QuitRequested(); ++i)
        Frame(0.05);
    ASSERT_TRUE(runtime.QuitRequested());

    EXPECT_THAT(active, ElementsAre("hidden", "shown", "hidden"));
    EXPECT_EQ(headset.camera().currentConfiguration(), (XRCameraConfiguration{1280, 1280, 30}));
    auto* right = scene().Find("RightHand Controller")->GetComponent<ActionBasedController>();
    // One selection by the right hand gives one impulse there, and the left controller must
    // receive none.
    ASSERT_EQ(right->hapticImpulses().size(), 1u);
    EXPECT_FLOAT_EQ(right->hapticImpulses()[0].amplitude, 0.69f);
    EXPECT_EQ(
        scene().Find("LeftHand Controller")->GetComponent<ActionBasedController>()->hapticImpulseCount(), 0u);

    // Only messages with these three beginnings are kept, so other log output does not disturb the
    // comparison. Each is cut at its first escaped line break; without one, find returns npos and
    // the whole message is kept.
    std::vector<std::string> lines;
    for (const std::string& m : log.Messages())
        if (m.rfind("Received first frame", 0) == 0 || m.rfind("HMD ", 0) == 0 || m.rfind("Scenario", 0) == 0)
            lines.push_back(m.substr(0, m.find("\\x0a")));
    EXPECT_THAT(lines,
                ElementsAre("Received first frame. Camera configurations are: 640x480 @ 30 Hz",
                            "Scenario: headset on", "HMD mounted, disabling simulator",
                            "Scenario: headset off", "HMD unmounted, enabling simulator",
                            "HMD mounted, disabling simulator", "Scenario: right hand selects the button"));
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
    EXPECT_TRUE(log.Messages(LogLevel::Warning).empty());
}

TEST_F(HeadsetSceneTest, WithoutAHeadsetTheHeadsetOnlyCameraChoiceIsSwitchedOff) {
    auto json = AssetDatabase::ReadJsonFile(runtime.assets().Resolve("scenes/headset.json"), "headset.json");
    // The path uses positions, so it depends on the object and component that hold the settings
    // staying first in the scene file.
    json["objects"][0]["components"][0]["fields"]["settings"] = nullptr; // a desktop: nothing present
    LoadScene(json);
    // The camera runs and offers a configuration, so a choice would be possible. If none is made,
    // the reason is the disabled behaviour and not a lack of camera frames.
    XRHeadset::Of(runtime).camera().SetRunning(true);
    XRHeadset::Of(runtime).camera().SetConfigurations({{640, 480, 30}});
    Frames(3);
    EXPECT_FALSE(XRHeadset::Of(runtime).camera().currentConfiguration());
    for (const std::string& m : log.Messages())
        EXPECT_NE(m.rfind("Received first frame", 0), 0u) << m;
}

} // namespace
