/*
 * Runs the headset behaviours in a test runtime and checks their effect on scene objects, the log
 * and the headset's state. The fixture registers the physics, headset and Subject types first,
 * because the scenes name components by type in JSON; a test then builds objects, steps frames and
 * compares. Subject reports being switched off to one static recorder, which the fixture empties
 * so that no test sees another's entries. Timing is part of what is tested: some behaviours act as
 * soon as they are added, others on the first frame or on a headset event.
 */
#include "support/RuntimeFixture.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/xr/headset/ARCameraManager.h"
#include "engine/xr/headset/XRCameraSubsystem.h"
#include "engine/xr/headset/XRHeadset.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/XRBaseInteractor.h"
#include "engine/xr/interaction/XRDeviceSimulator.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"
#include "headset/ARCameraResolutionMaxer.h"
#include "headset/DisableIfQuestLinkActive.h"
#include "headset/HapticOnSelect.h"
#include "headset/HeadsetTypes.h"
#include "headset/HmdOnlyEnforcer.h"
#include "headset/XRDeviceSimulatorUsePosition.h"

#include <string>

using namespace Engine;
using ::testing::ElementsAre;
using Json = nlohmann::json;

namespace {

// Subject::OnDisable has no way to reach the fixture, so the recorder is a function-local static
// that both can call. It outlives each test, which is why the fixture constructor clears it.
Testing::CallRecorder& Calls() {
    static Testing::CallRecorder calls;
    return calls;
}

// A headset-only behaviour stand-in that records being switched off.
class Subject : public Behaviour {
public:
    // The object's name goes into the entry, so a test can check order as well as count.
    // Deactivating the whole object also lands here, as the mount test relies on.
    void OnDisable() override { Calls().Add("OnDisable " + sceneObject().name()); }
    static void Describe(TypeBuilder<Subject>& t) { t.Name("HeadsetTest.Subject"); }
};

// Compares by distance because adding an offset to float coordinates leaves small rounding errors
// that exact equality would reject.
MATCHER_P(Near, expected, "") {
    return Vector3::Distance(arg, expected) < 1e-5f;
}

class HeadsetBehaviourTest : public Testing::RuntimeFixture {
protected:
    // Registration has to come before LoadScene or AddComponent is used with these types, so it
    // sits in the constructor, which finishes before the test body starts.
    HeadsetBehaviourTest() {
        RegisterPhysicsTypes();
        Lumora::RegisterHeadsetTypes();
        TypeRegistry::Register<Subject>();
        Calls().Clear();
    }
    XRHeadset& Headset() { return XRHeadset::Of(runtime); }
};

// --- HmdOnlyEnforcer
// -----------------------------------------------------------------------------------------

class HmdOnlyTest : public HeadsetBehaviourTest, public ::testing::WithParamInterface<bool> {};

// The subject list 11, 13, null, 12 mixes the cases: two enabled subjects, one that is already
// disabled and an empty entry. The names B and A run against the alphabet, so sorting by name
// would give a different order from the list.
TEST_P(HmdOnlyTest, DisablesEverySubjectInListOrderOnlyWithoutAHeadset) {
    const bool present = GetParam();
    // Presence is set before the scene loads, so the enforcer finds the final value whenever it
    // looks.
    Headset().SetPresent(present);
    auto objects = LoadScene(
        {{"objects",
          {{{"name", "B"}, {"components", {{{"type", "HeadsetTest.Subject"}, {"id", 11}}}}},
           {{"name", "A"}, {"components", {{{"type", "HeadsetTest.Subject"}, {"id", 12}}}}},
           {{"name", "Off"},
            {"components", {{{"type", "HeadsetTest.Subject"}, {"id", 13}, {"enabled", false}}}}},
           {{"name", "Enforcer"},
            {"components",
             {{{"type", "HmdOnlyEnforcer"}, {"fields", {{"subjects", {11, 13, nullptr, 12}}}}}}}}}}});
    Frames(2);
    if (present) {
        EXPECT_TRUE(Calls().Calls().empty());
        EXPECT_TRUE(objects[0]->GetComponent<Subject>()->enabled());
        EXPECT_TRUE(objects[1]->GetComponent<Subject>()->enabled());
    } else {
        // Four list entries give two calls: 13 was disabled from the start and so has nothing to
        // report, and the null entry is skipped. The loop below still includes "Off", which must
        // stay disabled, and stops before the enforcer's own object at index 3.
        EXPECT_THAT(Calls().Calls(), ElementsAre("OnDisable B", "OnDisable A"));
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(objects[i]->GetComponent<Subject>()->enabled()) << objects[i]->name();
    }
    // Checked for both parameters: a null entry in the list must not count as an error.
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

// The generator replaces the default index suffixes, so a failing run reads as Present or Absent.
INSTANTIATE_TEST_SUITE_P(Headset, HmdOnlyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Present" : "Absent";
                         });

// No headset is set present here, so the test relies on the runtime starting without one. The
// subject list is filled after AddComponent, which works because the enforcer reads it no earlier
// than the first frame.
TEST_F(HeadsetBehaviourTest, HmdOnlyEnforcerActsOnceBeforeTheFirstFrame) {
    auto& subject = scene().CreateObject("S").AddComponent<Subject>();
    auto& enforcer = scene().CreateObject("E").AddComponent<HmdOnlyEnforcer>();
    enforcer.subjects = {Ref<Behaviour>(&subject)};
    Frame();
    EXPECT_FALSE(subject.enabled());
    // Switching the subject back on shows that the enforcer does not check again: one acting on
    // each frame would disable it during the next two.
    subject.SetEnabled(true);
    Frames(2);
    EXPECT_TRUE(subject.enabled());
}

// --- DisableIfQuestLinkActive
// --------------------------------------------------------------------------------

TEST_F(HeadsetBehaviourTest, OnlyAPcLinkedHeadsetMakesTheSimulatorSwitchSubscribe) {
    struct Case {
        int type;
        bool subscribes;
    };
    // Only 4101 to 4104 subscribe. The neighbours 4100 and 4105 pin both ends of that range, so an
    // off-by-one in either bound fails.
    const Case cases[] = {{0, false},   {8, false},   {14, false},  {4096, false}, {4100, false},
                          {4101, true}, {4102, true}, {4103, true}, {4104, true},  {4105, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        XRHeadset& headset = Headset();
        // The previous case left the headset mounted. Unmounting first makes the Mount below a
        // real change of state. The type is set before the component is added, because
        // subscribed() is read straight afterwards with no frame between.
        headset.Unmount();
        headset.SetHeadsetType(c.type);
        SceneObject& simulator = scene().CreateObject("Simulator");
        auto& sw = simulator.AddComponent<DisableIfQuestLinkActive>();
        EXPECT_EQ(sw.subscribed(), c.subscribes);
        headset.Mount();
        EXPECT_EQ(simulator.activeSelf(), !c.subscribes);
    }
}

// Subject shares the simulator's object, so hiding that object is recorded as OnDisable. The
// switch sits on the object it hides, so its subscription must outlast its own deactivation, or
// the unmount could not show the simulator again.
TEST_F(HeadsetBehaviourTest, MountUnmountMountHidesShowsAndHidesTheSimulatorLoggingEachTime) {
    XRHeadset& headset = Headset();
    headset.SetHeadsetType(4102);
    SceneObject& simulator = scene().CreateObject("Simulator");
    simulator.AddComponent<DisableIfQuestLinkActive>();
    auto& probe = simulator.AddComponent<Subject>();
    (void)probe;
    std::vector<bool> seen;
    // These listeners are added after the switch has subscribed, so they run after it and sample
    // the state it has just set. Sampling before it would give true, false, true.
    headset.mounted.AddListener([&] { seen.push_back(simulator.activeSelf()); });
    headset.unmounted.AddListener([&] { seen.push_back(simulator.activeSelf()); });
    Frame();
    headset.Mount();
    Frame();
    headset.Unmount();
    Frame();
    headset.Mount();
    EXPECT_THAT(seen, ElementsAre(false, true, false));
    EXPECT_THAT(log.Messages(LogLevel::Info),
                ElementsAre("HMD mounted, disabling simulator", "HMD unmounted, enabling simulator",
                            "HMD mounted, disabling simulator"));
    // Three events give two entries: each mount hides the object, while the unmount between them
    // shows it and disables nothing.
    EXPECT_THAT(Calls().Calls(), ElementsAre("OnDisable Simulator", "OnDisable Simulator"));
}

TEST_F(HeadsetBehaviourTest, ADestroyedSimulatorSwitchHearsNoMore) {
    XRHeadset& headset = Headset();
    headset.SetHeadsetType(4101);
    SceneObject& simulator = scene().CreateObject("Simulator");
    simulator.AddComponent<DisableIfQuestLinkActive>();
    Engine::Destroy(simulator);
    // The frame gives the destruction time to complete before the listeners are counted. Mounting
    // afterwards must log nothing, since a listener left behind would write its "HMD mounted"
    // line.
    Frame();
    EXPECT_EQ(headset.mounted.ListenerCount(), 0u);
    headset.Mount();
    EXPECT_TRUE(log.Messages(LogLevel::Info).empty());
}

// --- XRDeviceSimulatorUsePosition
// ---------------------------------------------------------------------------

TEST_F(HeadsetBehaviourTest, TheSimulatedHeadsetStartsAtTheSimulatorObject) {
    SceneObject& object = scene().CreateObject("Simulator");
    object.transform().SetPosition({2, 0.5f, -3}); // P
    object.AddComponent<XRDeviceSimulatorUsePosition>();
    // Adding the behaviour also brings the XRDeviceSimulator, so it can be fetched at once. The
    // states are filled in before the first frame, since that is when the shift happens.
    auto& simulator = *object.GetComponent<XRDeviceSimulator>();
    auto& hmd = *simulator.hmdState();
    hmd.devicePosition = {0, 1.7f, 0}; // Q
    hmd.centerEyePosition = {0, 1.75f, 0.05f};
    hmd.leftEyePosition = {-0.03f, 1.75f, 0.05f};
    hmd.deviceRotation = Quaternion::Euler(0, 30, 0);
    simulator.leftControllerState()->devicePosition = {-0.2f, 1.2f, 0.3f};
    simulator.rightControllerState()->devicePosition = {0.2f, 1.2f, 0.3f};
    simulator.rightControllerState()->trigger = 0.4f;
    // The offset is P - Q = (2, -1.2, -3). It is added to the device, the centre eye and both
    // controllers; the left controller, for example, goes from (-0.2, 1.2, 0.3) to (1.8, 0, -2.7).
    // Rotation, trigger and the left eye keep their values.
    const Vector3 d = Vector3{2, 0.5f, -3} - Vector3{0, 1.7f, 0};
    Frame();
    const auto& after = *simulator.hmdState();
    EXPECT_THAT(after.devicePosition, Near(Vector3{2, 0.5f, -3}));
    EXPECT_THAT(after.centerEyePosition, Near(Vector3{0, 1.75f, 0.05f} + d));
    EXPECT_THAT(simulator.leftControllerState()->devicePosition, Near(Vector3{-0.2f, 1.2f, 0.3f} + d));
    EXPECT_THAT(simulator.rightControllerState()->devicePosition, Near(Vector3{0.2f, 1.2f, 0.3f} + d));
    EXPECT_THAT(after.leftEyePosition, Near(Vector3{-0.03f, 1.75f, 0.05f})) << "eyes pass through";
    EXPECT_NEAR(Quaternion::Angle(after.deviceRotation, Quaternion::Euler(0, 30, 0)), 0, 1e-2);
    EXPECT_FLOAT_EQ(simulator.rightControllerState()->trigger, 0.4f);
    // Adding the same offset again would carry the headset on to (4, -0.7, -6) after one more
    // frame.
    Frames(2);
    EXPECT_THAT(simulator.hmdState()->devicePosition, Near(Vector3{2, 0.5f, -3})) << "once only";
}

// The shift needs all three states, so emptying one must leave the other two where they were. Each
// round empties a different one: 0 the headset, 1 the left controller, 2 the right.
TEST_F(HeadsetBehaviourTest, AnyEmptySimulatorStateLeavesAllUnchanged) {
    for (int empty = 0; empty < 3; ++empty) {
        SCOPED_TRACE(empty);
        SceneObject& object = scene().CreateObject("Simulator");
        object.transform().SetPosition({4, 0, 4});
        object.AddComponent<XRDeviceSimulatorUsePosition>();
        auto& simulator = *object.GetComponent<XRDeviceSimulator>();
        // These are copies by value, taken before the reset, so they keep the old positions for
        // comparison. The checks below skip whichever state was emptied.
        std::optional<XRSimulatedHMDState> hmd = simulator.hmdState();
        std::optional<XRSimulatedControllerState> left = simulator.leftControllerState();
        std::optional<XRSimulatedControllerState> right = simulator.rightControllerState();
        (empty == 0
             ? simulator.hmdState().reset()
             : (empty == 1 ? simulator.leftControllerState() : simulator.rightControllerState()).reset());
        Frame();
        if (simulator.hmdState()) {
            EXPECT_THAT(simulator.hmdState()->devicePosition, Near(hmd->devicePosition));
        }
        if (simulator.leftControllerState()) {
            EXPECT_THAT(simulator.leftControllerState()->devicePosition, Near(left->devicePosition));
        }
        if (simulator.rightControllerState()) {
            EXPECT_THAT(simulator.rightControllerState()->devicePosition, Near(right->devicePosition));
        }
    }
}

// --- ARCameraResolutionMaxer
// ---------------------------------------------------------------------------------

class CameraChoiceTest : public HeadsetBehaviourTest {
protected:
    // The component is added last, to a camera that already runs and has its list. The
    // configurations can be used here because member initializers run before the constructor body.
    // large stands last in the list, which is what makes it the expected choice.
    CameraChoiceTest() {
        Headset().camera().SetRunning(true);
        Headset().camera().SetConfigurations({small, medium, large});
        SceneObject& camera = scene().CreateObject("MainCamera");
        maxer = &camera.AddComponent<ARCameraResolutionMaxer>();
        manager = camera.GetComponent<ARCameraManager>();
    }
    XRCameraSubsystem& Camera() { return Headset().camera(); }
    const XRCameraConfiguration small{640, 480, 30}, medium{1280, 960, 30}, large{1280, 1280, 60};
    ARCameraResolutionMaxer* maxer;
    ARCameraManager* manager;
    // The doubled backslash puts the four characters \x0a into the expected text, not a line
    // break.
    const std::string chosenLine =
        "Received first frame. Camera configurations are: 640x480 @ 30 Hz\\x0a1280x960 @ "
        "30 Hz\\x0a1280x1280 @ 60 Hz\\x0aChoosing 1280x1280 @ 60 Hz";
};

// Putting small back by hand and running three more frames shows that the choice is made once: had
// the component still been listening, it would have returned to large.
TEST_F(CameraChoiceTest, TheFirstFrameChoosesTheLastConfigurationAndLaterFramesChangeNothing) {
    ASSERT_NE(manager, nullptr) << "the camera manager comes with it";
    EXPECT_TRUE(maxer->waiting());
    Frame();
    EXPECT_EQ(Camera().currentConfiguration(), large);
    EXPECT_FALSE(maxer->waiting());
    EXPECT_EQ(log.Count(chosenLine), 1u);
    Camera().SetCurrentConfiguration(small);
    Frames(3);
    EXPECT_EQ(Camera().currentConfiguration(), small);
    EXPECT_EQ(log.Count(chosenLine), 1u) << "later frames choose nothing";
    EXPECT_EQ(log.Count(chosenLine), 1u);
}

// The count of two comes from the first frame and the one after re-enabling. Enabling an enabled
// component changes nothing, and the disabling that follows ends the wait, so small survives the
// last two frames.
TEST_F(CameraChoiceTest, EachEnablingArmsItAgainAndDisablingDisarms) {
    Frame();
    Camera().SetCurrentConfiguration(small);
    maxer->SetEnabled(false);
    maxer->SetEnabled(true);
    Frame();
    EXPECT_EQ(Camera().currentConfiguration(), large);
    Camera().SetCurrentConfiguration(small);
    maxer->SetEnabled(true); // already enabled: no new arming
    maxer->SetEnabled(false);
    EXPECT_FALSE(maxer->waiting());
    Frames(2);
    EXPECT_EQ(Camera().currentConfiguration(), small);
    EXPECT_EQ(log.Count(chosenLine), 2u);
}

// An empty list also ends the wait, so three frames give one warning, not three.
TEST_F(CameraChoiceTest, ACameraOfferingNothingGetsOneWarningAndNoChoice) {
    Camera().SetConfigurations({});
    Frames(3);
    EXPECT_FALSE(Camera().currentConfiguration());
    EXPECT_THAT(
        log.Messages(LogLevel::Warning),
        ElementsAre("Received first frame. The camera offers no configurations; keeping its current one"));
    EXPECT_FALSE(maxer->waiting());
}

// Runtime frames alone do not end the wait; the camera must be running to deliver one.
TEST_F(CameraChoiceTest, AStoppedCameraKeepsItWaiting) {
    Camera().SetRunning(false);
    Frames(3);
    EXPECT_TRUE(maxer->waiting());
    Camera().SetRunning(true);
    Frame();
    EXPECT_EQ(Camera().currentConfiguration(), large);
}

// Disabling has to cope with a manager that is already gone. Enabling needs one, so the component
// is then marked broken, and no configuration is chosen at any point.
TEST_F(CameraChoiceTest, ACameraManagerDestroyedBeforeItLeavesNothingToUnsubscribeFrom) {
    Engine::Destroy(*manager);
    Frame();
    maxer->SetEnabled(false);
    maxer->SetEnabled(true);
    EXPECT_TRUE(maxer->IsBroken()) << "enabling without a camera manager is a configuration fault";
    EXPECT_FALSE(Camera().currentConfiguration());
}

// --- HapticOnSelect
// ------------------------------------------------------------------------------------------

// A controller ("Hand") with an interactor on a grandchild, and an interactable whose select-entered event is
// bound in the scene to HapticOnSelect.
const Json HapticScene = {
    {"objects",
     {{{"name", "Hand"},
       {"components", {{{"type", "Engine.ActionBasedController"}}}},
       {"children",
        {{{"name", "Wrist"},
          {"children", {{{"name", "Pointer"}, {"components", {{{"type", "Engine.XRBaseInteractor"}}}}}}}}}}},
      {{"name", "Loose"}, {"components", {{{"type", "Engine.XRBaseInteractor"}}}}},
      {{"id", 5}, {"name", "Haptics"}, {"components", {{{"type", "HapticOnSelect"}}}}},
      {{"name", "Button"},
       {"components",
        {{{"type", "Engine.XRSimpleInteractable"},
          {"fields",
           {{"selectEntered",
             {{{"target", 5},
               {"component", "HapticOnSelect"},
               {"method", "SendHapticImpulseForSelectEnter"}}}}}}}}}}}}};

// The expected order has three steps: the interactor's listeners, the binding stored in the scene,
// then the listener added to the button in code. The controller is found by walking up from
// Pointer through Wrist to Hand. std::to_string prints six decimals, so 0.69 becomes 0.690000.
TEST_F(HeadsetBehaviourTest, SelectingBuzzesTheControllerAboveTheInteractorAfterTheSelect) {
    auto objects = LoadScene(HapticScene);
    auto* controller = objects[0]->GetComponent<ActionBasedController>();
    auto* pointer = scene().Find("Hand/Wrist/Pointer")->GetComponent<XRBaseInteractor>();
    auto* button = scene().Find("Button")->GetComponent<XRSimpleInteractable>();
    Testing::CallRecorder order;
    pointer->selectEntered.AddListener([&](SelectEnterEventArgs) { order.Add("select"); });
    button->selectEntered.AddListener([&](SelectEnterEventArgs) { order.Add("interactable listeners"); });
    controller->hapticImpulseSent.AddListener([&](const HapticImpulse& h) {
        order.Add("haptic " + std::to_string(h.amplitude) + " " + std::to_string(h.duration));
    });
    Frame();
    pointer->SelectEnter(*button);
    EXPECT_THAT(order.Calls(), ElementsAre("select", "haptic 0.690000 0.250000", "interactable listeners"));
    ASSERT_EQ(controller->hapticImpulses().size(), 1u);
    // No frame runs between the selection and this check, so the impulse must carry exactly the
    // current unscaled time.
    EXPECT_EQ(controller->hapticImpulses()[0].startTime, runtime.time().unscaledTime);
}

TEST_F(HeadsetBehaviourTest, SelectingWithNoControllerAboveTheInteractorDoesNothing) {
    auto objects = LoadScene(HapticScene);
    auto* controller = objects[0]->GetComponent<ActionBasedController>();
    auto* loose = scene().Find("Loose")->GetComponent<XRBaseInteractor>();
    loose->SelectObject("Button");
    // Confirms that the selection took place, so the zero impulses below are not due to a select
    // that failed. The direct call with empty arguments covers an event that names no interactor.
    EXPECT_TRUE(loose->hasSelection());
    scene().Find("Haptics")->GetComponent<HapticOnSelect>()->SendHapticImpulseForSelectEnter({});
    EXPECT_EQ(controller->hapticImpulseCount(), 0u);
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

} // namespace
