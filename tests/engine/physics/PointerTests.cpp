#include "PhysicsFixture.h"

#include "engine/physics/PointerInput.h"
#include "engine/physics/PointerTarget.h"
#include "engine/core/objects/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PhysicsTest {
namespace {

// Records pointer events as "<object>.Down" and "<object>.Up(<over>)", and its object's frames as
// "<object>.Update", into one shared list.
class PointerProbe : public Engine::Behaviour, public Engine::PointerTarget {
public:
    void OnPointerDown() override {
        Record("Down");
        if (destroyOnDown)
            Engine::Destroy(sceneObject());
    }
    void OnPointerUp(bool over) override { Record(over ? "Up(true)" : "Up(false)"); }
    void OnUpdate() override {
        if (recordUpdates)
            Record("Update");
    }
    void Record(const std::string& what) { calls->push_back(sceneObject().name() + "." + what); }

    std::vector<std::string>* calls = nullptr;
    bool recordUpdates = false;
    bool destroyOnDown = false;

    static void Describe(Engine::TypeBuilder<PointerProbe>& t) { t.Name("PhysicsTest.PointerProbe"); }
};

class PointerInputTest : public PhysicsFixture {
protected:
    PointerInputTest() {
        Target("A", 0);
        Target("B", 2);
        Frame(); // the colliders take part in the world's queries from the first step
    }

    PointerProbe& Target(const std::string& name, float x) {
        auto& box = Box(name, {x, 0, 0}, {1, 1, 1});
        auto& probe = box.sceneObject().AddComponent<PointerProbe>();
        probe.calls = &calls;
        return probe;
    }
    // Straight down onto x (A at 0, B at 2, nothing at 10).
    static Engine::Ray Down(float x) { return {{x, 5, 0}, {0, -1, 0}}; }

    Engine::PointerInput& pointer = Engine::PointerInput::Install(runtime);
    std::vector<std::string> calls;
};

TEST_F(PointerInputTest, InstallKeepsOnePerRuntime) {
    EXPECT_EQ(&Engine::PointerInput::Install(runtime), &pointer);
    EXPECT_EQ(Engine::PointerInput::Of(runtime), &pointer);
    Engine::Runtime other(std::make_unique<Engine::ManualClock>());
    EXPECT_EQ(Engine::PointerInput::Of(other), nullptr);
}

// Where the pointer goes down and comes up decides who hears what: the up event always goes to the pressed
// object and says whether it came up over the same collider.
TEST_F(PointerInputTest, PressAndReleaseOverCollidersOrNothing) {
    struct Case {
        float pressX, releaseX;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 0, {"A.Down", "A.Up(true)"}},
        {0, 2, {"A.Down", "A.Up(false)"}},
        {2, 0, {"B.Down", "B.Up(false)"}},
        {0, 10, {"A.Down", "A.Up(false)"}},
        {10, 0, {}},
        {10, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.pressX << ", release at " << c.releaseX);
        calls.clear();
        pointer.Press(Down(c.pressX));
        Frame();
        pointer.Release(Down(c.releaseX));
        Frame();
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(pointer.pressed(), nullptr);
    }
}

TEST_F(PointerInputTest, EventsComeInTheNextFramesInputSlotBeforeUpdate) {
    scene().Find("A")->GetComponent<PointerProbe>()->recordUpdates = true;
    calls.clear();
    pointer.Press(Down(0));
    pointer.Release(Down(0));
    EXPECT_TRUE(calls.empty()) << "dispatched inside the call";
    EXPECT_TRUE(pointer.HasPending());
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Down", "A.Up(true)", "A.Update"}));
}

TEST_F(PointerInputTest, ObjectDestroyedWhilePressedEndsThePressSilently) {
    pointer.Press(Down(0));
    Frame();
    ASSERT_NE(pointer.pressed(), nullptr);
    Engine::Destroy(*scene().Find("A"));
    Frame();
    pointer.Release(Down(0)); // over the empty spot where A was
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Down"}));
    EXPECT_EQ(pointer.pressed(), nullptr);

    // A behaviour that destroys its own object from the down event: the same, and the pointer goes on
    // working.
    calls.clear();
    scene().Find("B")->GetComponent<PointerProbe>()->destroyOnDown = true;
    pointer.Press(Down(2));
    Frame();
    pointer.Release(Down(2));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.Down"}));

    auto& c = Target("C", 4);
    (void)c;
    Frame();
    calls.clear();
    pointer.Press(Down(4));
    pointer.Release(Down(4));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"C.Down", "C.Up(true)"}));
}

TEST_F(PointerInputTest, OnlyEnabledTargetsOfTheHitObjectHearIt) {
    auto& a = *scene().Find("A");
    auto& second = a.AddComponent<PointerProbe>();
    second.calls = &calls;
    second.SetEnabled(false);
    // A child without a collider of its own is not part of the hit.
    auto& child = scene().CreateObject("Child", &a);
    child.AddComponent<PointerProbe>().calls = &calls;

    pointer.Press(Down(0));
    pointer.Release(Down(0));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Down", "A.Up(true)"}));
}

TEST_F(PointerInputTest, APressWhileHeldEndsTheHeldOneFirst) {
    pointer.Press(Down(0));
    pointer.Press(Down(2));
    pointer.Release(Down(2));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Down", "A.Up(false)", "B.Down", "B.Up(true)"}));
}

// Scenarios press by object through the colliders' registered methods; no ray is cast.
TEST_F(PointerInputTest, PressOnAndReleaseOnNameObjects) {
    auto& a = *scene().Find("A");
    auto& b = *scene().Find("B");
    EXPECT_EQ(a.CallOnBehaviours("PressPointer"), 1);
    EXPECT_EQ(a.CallOnBehaviours("ReleasePointer"), 1);
    Frame();
    pointer.PressOn(a);
    pointer.ReleaseOn(b);
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Down", "A.Up(true)", "A.Down", "A.Up(false)"}));

    // An object without an enabled collider cannot be pressed.
    calls.clear();
    a.GetComponent<Engine::BoxCollider>()->SetEnabled(false);
    pointer.PressOn(a);
    pointer.ReleaseOn(a);
    Frame();
    EXPECT_TRUE(calls.empty());
}

TEST(PointerInputEditMode, QueuedCallsAreDroppedWhileEditing) {
    Engine::RegisterPhysicsTypes();
    Engine::Runtime editor(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
    Engine::PhysicsWorld::Install(editor);
    auto& pointer = Engine::PointerInput::Install(editor);
    std::vector<std::string> calls;
    auto& o = editor.scene().CreateObject("A");
    o.AddComponent<Engine::BoxCollider>();
    o.AddComponent<PointerProbe>().calls = &calls;
    pointer.PressOn(o);
    editor.Step(0.02);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(pointer.HasPending());
    EXPECT_EQ(pointer.pressed(), nullptr);
}

} // namespace
} // namespace PhysicsTest
