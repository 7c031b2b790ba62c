/*
 * Drives a hand controller and its ray frame by frame and compares the select events with an
 * expected list, then checks the controller's haptic impulses. The tests run a frame after a
 * press, release or new aim before they look at its result. Losing a selection is different: it
 * ends at once when either side is disabled or another interactor takes the object. Both the
 * interactor and the interactable report each change, so one selection adds two entries to the
 * list.
 */
#include "support/RuntimeFixture.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/XRInteractionTypes.h"
#include "engine/xr/interaction/XRRayInteractor.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

#include <cmath>
#include <limits>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

// A hand (controller with a ray interactor on a child, pointing along +z) and two interactable boxes, one
// straight ahead at z = 2 and one to the side, on a physics world.
class InteractionTest : public Testing::RuntimeFixture {
protected:
    // Types are registered and the physics world installed before any component is created. The
    // hand stays at the origin, so the ray starts out pointing at the box named Ahead.
    InteractionTest() {
        RegisterPhysicsTypes();
        RegisterXRInteractionTypes();
        PhysicsWorld::Install(runtime);
        SceneObject& hand = scene().CreateObject("RightHand");
        controller = &hand.AddComponent<ActionBasedController>();
        ray = &scene().CreateObject("Ray", &hand).AddComponent<XRRayInteractor>();
        ahead = &Box("Ahead", {0, 0, 2});
        side = &Box("Side", {3, 0, 2});
        Watch(*ray, "ray");
        Watch(*ahead, "Ahead");
        Watch(*side, "Side");
    }
    // The scene's teardown ends selections, whose listeners write to `calls`.
    ~InteractionTest() override { runtime.CloseScene(); }
    // The collider is what the ray hits and the interactable is what it can select, so a box needs
    // both.
    XRSimpleInteractable& Box(const char* name, Vector3 at) {
        SceneObject& box = scene().CreateObject(name);
        box.transform().SetPosition(at);
        box.AddComponent<BoxCollider>();
        return box.AddComponent<XRSimpleInteractable>();
    }
    // The name is captured by value because the parameter is gone when the listeners run. Entries
    // read as watcher, event, object: "ray enter Ahead" comes from the interactor, "Ahead enter
    // Ahead" from the box.
    template <class T> void Watch(T& who, std::string name) {
        who.selectEntered.AddListener([this, name](SelectEnterEventArgs a) {
            calls.Add(name + " enter " + a.interactableObject->name());
        });
        who.selectExited.AddListener([this, name](SelectExitEventArgs a) {
            calls.Add(name + " exit " + a.interactableObject->name());
        });
    }
    // Only turns the ray; the new hit shows up after the next frame.
    void Aim(Vector3 target) {
        Transform& t = ray->transform();
        t.SetRotation(Quaternion::LookRotation(target - t.position(), Vector3::up()));
    }
    ActionBasedController* controller;
    XRRayInteractor* ray;
    XRSimpleInteractable* ahead;
    XRSimpleInteractable* side;
    Testing::CallRecorder calls;
};

TEST_F(InteractionTest, PressSelectsTheHoveredInteractableAndReleaseLetsGo) {
    Frame();
    EXPECT_EQ(ray->hovered(), ahead);
    ASSERT_TRUE(ray->hitPoint());
    // The box is centred at z = 2 and the ray meets its near face half a unit earlier, at 1.5.
    EXPECT_NEAR(ray->hitPoint()->z, 1.5f, 1e-3f);
    controller->PressSelect();
    // Holding the press for three frames must give a single enter event, which the list at the end
    // confirms.
    Frames(3);
    EXPECT_TRUE(ahead->isSelected());
    EXPECT_EQ(ahead->selectingInteractor(), ray);
    controller->ReleaseSelect();
    Frame();
    EXPECT_FALSE(ahead->isSelected());
    // The interactor reports before the interactable, on entering as well as on leaving.
    EXPECT_THAT(calls.Calls(),
                ElementsAre("ray enter Ahead", "Ahead enter Ahead", "ray exit Ahead", "Ahead exit Ahead"));
}

TEST_F(InteractionTest, APressThatStartsOverNothingSelectsNothingUntilPressedAgain) {
    Aim({0, 5, 2}); // above both boxes
    controller->PressSelect();
    Frame();
    EXPECT_EQ(ray->hovered(), nullptr);
    Aim({0, 0, 2});
    // The press is still held while the ray moves onto the box. Hovering follows the ray, but
    // selecting needs a press that began there.
    Frames(2);
    EXPECT_EQ(ray->hovered(), ahead);
    EXPECT_FALSE(ray->hasSelection());
    controller->ReleaseSelect();
    // This frame lets the release be seen; the next press then counts as a new one.
    Frame();
    controller->PressSelect();
    Frame();
    EXPECT_EQ(ray->selected(), ahead);
}

TEST_F(InteractionTest, ADisabledInteractableIsHitButNotHovered) {
    ahead->SetEnabled(false);
    Frame();
    EXPECT_EQ(ray->hovered(), nullptr);
    EXPECT_TRUE(ray->hitPoint()) << "the collider is still hit";
    // Pressing as well shows that a hit alone is not enough to select.
    controller->PressSelect();
    Frame();
    EXPECT_FALSE(ray->hasSelection());
}

class NoPhysicsTest : public Testing::RuntimeFixture {};

TEST_F(NoPhysicsTest, WithoutAPhysicsWorldTheRayHitsNothing) {
    RegisterXRInteractionTypes();
    SceneObject& hand = scene().CreateObject("Hand");
    auto& controller = hand.AddComponent<ActionBasedController>();
    auto& ray = hand.AddComponent<XRRayInteractor>();
    // Held throughout, so that a ray which wrongly found a target would also select it.
    controller.PressSelect();
    Frames(2);
    EXPECT_EQ(ray.hovered(), nullptr);
    EXPECT_FALSE(ray.hitPoint());
    EXPECT_FALSE(ray.hasSelection());
}

TEST_F(InteractionTest, DisablingEitherSideEndsTheSelection) {
    controller->PressSelect();
    Frame();
    ASSERT_TRUE(ahead->isSelected());
    ahead->SetEnabled(false);
    // No frame runs in between: disabling the box ends the selection inside SetEnabled, and both
    // sides report their exit there.
    EXPECT_FALSE(ray->hasSelection());
    ahead->SetEnabled(true);
    // The first press is still down, so it has to be released and a frame run before a new press
    // can select again.
    controller->ReleaseSelect();
    Frame();
    controller->PressSelect();
    Frame();
    ASSERT_TRUE(ray->hasSelection());
    ray->SetEnabled(false);
    EXPECT_FALSE(ahead->isSelected());
    EXPECT_THAT(calls.Calls(),
                ElementsAre("ray enter Ahead", "Ahead enter Ahead", "ray exit Ahead", "Ahead exit Ahead",
                            "ray enter Ahead", "Ahead enter Ahead", "ray exit Ahead", "Ahead exit Ahead"));
}

TEST_F(InteractionTest, ASelectionByNameLastsUntilAPressAndRelease) {
    // Selects by name without a press and without the ray pointing there; the selection then
    // survives frames in which nothing is pressed.
    ray->SelectObject("Side");
    Frames(2);
    EXPECT_EQ(ray->selected(), side);
    controller->PressSelect();
    Frame(); // the press selects what the ray points at
    EXPECT_EQ(ray->selected(), ahead);
    controller->ReleaseSelect();
    Frame();
    EXPECT_FALSE(ray->hasSelection());
    // An unknown name selects nothing and leaves a warning with the interactor's path, so the
    // event list below gains no entry.
    ray->SelectObject("Nowhere");
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning, "RightHand/Ray: no active interactable at 'Nowhere' to select"));
    EXPECT_THAT(calls.Calls(),
                ElementsAre("ray enter Side", "Side enter Side", "ray exit Side", "Side exit Side",
                            "ray enter Ahead", "Ahead enter Ahead", "ray exit Ahead", "Ahead exit Ahead"));
}

TEST_F(InteractionTest, ASecondInteractorTakesTheInteractableOverAfterTheFirstLetsGo) {
    auto& other = scene().CreateObject("LeftHand").AddComponent<XRBaseInteractor>();
    Watch(other, "left");
    ray->SelectObject("Ahead");
    // The interactable has one selecting interactor at a time. Taking it over makes the ray let go
    // first, so both exit events come before the second pair of enter events.
    other.SelectObject("Ahead");
    EXPECT_FALSE(ray->hasSelection());
    EXPECT_EQ(ahead->selectingInteractor(), &other);
    EXPECT_THAT(calls.Calls(), ElementsAre("ray enter Ahead", "Ahead enter Ahead", "ray exit Ahead",
                                           "Ahead exit Ahead", "left enter Ahead", "Ahead enter Ahead"));
}

TEST_F(InteractionTest, HapticImpulsesAreClampedAndRecorded) {
    struct Case {
        float amplitude, duration;
        float wantAmplitude, wantDuration;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Amplitude is held to 0..1, so 2 becomes 1 and -1 becomes 0. Negative, infinite and NaN
    // durations become 0. NaN needs its own cases because it compares false with everything and
    // can slip through an ordinary clamp.
    const Case cases[] = {
        {0.69f, 0.25f, 0.69f, 0.25f}, {2, 1, 1, 1},         {-1, 1, 0, 1},       {nan, 1, 0, 1},
        {0.5f, -1, 0.5f, 0},          {0.5f, inf, 0.5f, 0}, {0.5f, nan, 0.5f, 0}};
    std::vector<float> sent;
    controller->hapticImpulseSent.AddListener([&](const HapticImpulse& h) { sent.push_back(h.amplitude); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amplitude << " for " << c.duration);
        EXPECT_TRUE(controller->SendHapticImpulse(c.amplitude, c.duration));
        EXPECT_FLOAT_EQ(controller->hapticImpulses().back().amplitude, c.wantAmplitude);
        EXPECT_FLOAT_EQ(controller->hapticImpulses().back().duration, c.wantDuration);
    }
    // Listeners are told of every accepted impulse, including those reduced to zero strength or
    // zero length.
    EXPECT_EQ(sent.size(), std::size(cases));
}

TEST_F(InteractionTest, TheLastImpulseVibratesForItsDurationAndOldOnesAreDropped) {
    Frame();
    // No frame runs between this reading and the impulse, so 0.1 s of vibration covers start +
    // 0.09 but not start + 0.11.
    const double start = runtime.time().unscaledTime;
    controller->SendHapticImpulse(0.5f, 0.1f);
    EXPECT_TRUE(controller->ActiveImpulse(start));
    EXPECT_TRUE(controller->ActiveImpulse(start + 0.09));
    EXPECT_FALSE(controller->ActiveImpulse(start + 0.11));
    // Five more than the record can hold, so the oldest entries have to go.
    for (size_t i = 0; i < ActionBasedController::MaxRecorded + 5; ++i)
        controller->SendHapticImpulse(0.1f, 0.1f);
    EXPECT_EQ(controller->hapticImpulses().size(), ActionBasedController::MaxRecorded);
    // The count goes on past the record's limit: the first impulse plus MaxRecorded + 5 from the
    // loop makes MaxRecorded + 6.
    EXPECT_EQ(controller->hapticImpulseCount(), ActionBasedController::MaxRecorded + 6);

    controller->SetEnabled(false);
    EXPECT_FALSE(controller->SendHapticImpulse(1, 1));
    // An impulse refused because the controller is disabled is not counted either.
    EXPECT_EQ(controller->hapticImpulseCount(), ActionBasedController::MaxRecorded + 6);
}

} // namespace
