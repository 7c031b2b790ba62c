/*
 * Checks which lifecycle calls a scene makes, in what order and in which frame. A typical test
 * adds recording behaviours, runs frames of a chosen length and compares the shared call list with
 * an exact sequence, clearing the list between phases so that a later check sees nothing of an
 * earlier one. Frame lengths shape the expected lists: unspent time carries over, so one
 * Frame(0.02) brings a physics step, while of two Frame(0.01) in a row the second does. Lookup,
 * reflection and transforms are covered too; the transform and edit-mode tests build their own
 * Runtime instead of using the fixture's.
 */
#include "TestBehaviours.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;

// OnCreate and OnEnable run inside AddComponent, before any frame. OnStart waits for the first
// frame and comes ahead of that frame's physics step and update.
TEST_F(CoreFixture, LifecycleOrderAcrossFramesAndDestroy) {
    SceneObject& a = scene().CreateObject("A");
    a.AddComponent<Probe>();
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnCreate", "A.OnEnable"));
    Calls().Clear();

    Frame(0.02);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnStart", "A.OnPhysicsStep", "A.OnUpdate"));
    Calls().Clear();

    Destroy(a);
    EXPECT_TRUE(Calls().Calls().empty()) << "destroy waits for the end of the frame";
    // The handle is taken while the object still exists, since Destroy has merely queued it. After
    // the next frame the reference `a` dangles, so the checks below go through the handle.
    Ref<SceneObject> handle(a);
    Frame(0.02);
    // An object waiting to be destroyed still takes part in the whole frame; the teardown follows
    // the updates, OnDisable before OnDestroy.
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnPhysicsStep", "A.OnUpdate", "A.OnDisable", "A.OnDestroy"));
    EXPECT_FALSE(handle) << "a handle to a destroyed object reads as gone";
    EXPECT_EQ(handle.Get(), nullptr);
}

// E1 is created second yet comes first in both passes, so execution order outranks creation order;
// P1 and P2 tie and keep the order they were created in. The passes do not interleave: the three
// OnStart calls are done before the first OnUpdate.
TEST_F(CoreFixture, ExecutionOrderThenCreationOrder) {
    scene().CreateObject("P1").AddComponent<Probe>();
    scene().CreateObject("E1").AddComponent<Early>();
    scene().CreateObject("P2").AddComponent<Probe>();
    Calls().Clear();
    Frame(0.01); // no physics step
    EXPECT_THAT(Calls().Calls(), ElementsAre("E1.Early.OnStart", "P1.OnStart", "P2.OnStart",
                                             "E1.Early.OnUpdate", "P1.OnUpdate", "P2.OnUpdate"));
}

// Created during an update: OnCreate at once, OnStart and updates from the next frame on.
class Spawner : public Behaviour {
public:
    void OnUpdate() override {
        // Without the flag a second update would spawn a second child.
        if (done)
            return;
        done = true;
        scene().CreateObject("Child").AddComponent<Probe>();
        // Takes effect at the end of the frame, so this behaviour is still alive when OnUpdate
        // returns.
        Destroy(sceneObject());
    }
    Scene& scene() { return sceneObject().scene(); }
    bool done = false;
};

TEST_F(CoreFixture, ObjectsCreatedAndDestroyedDuringAFrame) {
    scene().CreateObject("S").AddComponent<Spawner>();
    Frame(0.01);
    // The child's OnStart is missing although it was created in the middle of the frame, and its
    // spawner is already gone by the time Frame returns.
    EXPECT_THAT(Calls().Calls(), ElementsAre("Child.OnCreate", "Child.OnEnable"));
    EXPECT_EQ(scene().Find("S"), nullptr);
    Calls().Clear();
    Frame(0.01);
    EXPECT_THAT(Calls().Calls(), ElementsAre("Child.OnStart", "Child.OnPhysicsStep", "Child.OnUpdate"));
}

TEST_F(CoreFixture, InactiveParentHoldsBackEnableStartAndUpdate) {
    SceneObject& parent = scene().CreateObject("Parent");
    parent.SetActive(false);
    SceneObject& child = scene().CreateObject("Child", &parent);
    child.AddComponent<Probe>();
    Frame(0.01);
    EXPECT_THAT(Calls().Calls(), ElementsAre("Child.OnCreate"));
    EXPECT_FALSE(child.activeInHierarchy());
    // Find passes over inactive objects unless the second argument asks for them.
    EXPECT_EQ(scene().Find("Child"), nullptr);
    EXPECT_EQ(scene().Find("Child", true), &child);
    Calls().Clear();

    parent.SetActive(true);
    Frame(0.01);
    // The frame spent inactive still counts towards physics time: 0.01 + 0.01 reaches 0.02, hence
    // the step in the child's very first active frame.
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Child.OnEnable", "Child.OnStart", "Child.OnPhysicsStep", "Child.OnUpdate"));
    Calls().Clear();
    // Deactivation reaches the child's behaviours inside the call; no frame is needed.
    parent.SetActive(false);
    EXPECT_THAT(Calls().Calls(), ElementsAre("Child.OnDisable"));
}

TEST_F(CoreFixture, DisabledBehaviourGetsNoUpdatesAndReenables) {
    auto& p = scene().CreateObject("A").AddComponent<Probe>();
    Frame(0.01);
    Calls().Clear();
    p.SetEnabled(false);
    // This frame brings the total to 0.02, so a Probe still in the passes would have recorded a
    // physics step as well as an update.
    Frame(0.01);
    p.SetEnabled(true);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnDisable", "A.OnEnable"));
}

// The exception from OnCreate does not leave AddComponent; it ends up in the log with the type,
// the object's path from the root and the step that failed. The two frames then show that OnStart
// and the updates are withheld.
TEST_F(CoreFixture, ThrowingStepIsLoggedAndRetiresTheBehaviour) {
    SceneObject& root = scene().CreateObject("Root");
    SceneObject& o = scene().CreateObject("Bad", &root);
    o.AddComponent<Thrower>();
    Frames(2, 0.01);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "CoreTest.Thrower on 'Root/Bad' failed in OnCreate: boom"));
    EXPECT_TRUE(Calls().Calls().empty()) << "no lifecycle calls after a failure";
}

TEST_F(CoreFixture, RequiredComponentsAreAddedAndAbstractOnesFail) {
    SceneObject& o = scene().CreateObject("A");
    // Adding Needy brings in a Probe, and the recorded calls show that the added component goes
    // through OnCreate and OnEnable like one added by hand.
    o.AddComponent<Needy>();
    EXPECT_NE(o.GetComponent<Probe>(), nullptr);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnCreate", "A.OnEnable"));

    // The pure virtual method means no instance can be made, so the requirement below cannot be
    // met and AddComponent throws.
    struct Abstract : Behaviour {
        virtual void Must() = 0;
    };
    struct NeedsAbstract : Behaviour {
        static void Describe(TypeBuilder<NeedsAbstract>& t) { t.Requires<Abstract>(); }
    };
    EXPECT_THROW(o.AddComponent<NeedsAbstract>(), MissingComponentError);
}

TEST_F(CoreFixture, FindByTagAndTypeInHierarchyOrder) {
    SceneObject& a = scene().CreateObject("A");
    SceneObject& b = scene().CreateObject("B", &a);
    SceneObject& c = scene().CreateObject("C");
    SceneObject& d = scene().CreateObject("D", &a);
    // Tagging in the order C, D, B tells the possible result orders apart: tagging gives C, D, B,
    // creation gives B, C, D, and walking the hierarchy gives B, D, C, because D sits under A,
    // ahead of the root C.
    for (SceneObject* o : {&c, &d, &b})
        o->SetTag("Pocket");
    EXPECT_EQ(scene().FindWithTag("Pocket"), &b);
    EXPECT_THAT(scene().FindObjectsWithTag("Pocket"), ElementsAre(&b, &d, &c));
    d.SetActive(false);
    EXPECT_THAT(scene().FindObjectsWithTag("Pocket"), ElementsAre(&b, &c));
    b.AddComponent<Probe>();
    c.AddComponent<Probe>();
    EXPECT_EQ(scene().FindObjectsOfType<Probe>().size(), 2u);
    EXPECT_EQ(scene().Find("A/B"), &b);
    // C also has a Probe but is outside A's subtree, so the count is 1 where the scene-wide search
    // above finds 2.
    EXPECT_EQ(a.GetComponentsInChildren<Probe>().size(), 1u);
}

TEST_F(CoreFixture, CallOnBehavioursReachesOnlyThisObject) {
    SceneObject& a = scene().CreateObject("A");
    SceneObject& child = scene().CreateObject("Child", &a);
    a.AddComponent<Probe>();
    a.AddComponent<Early>();
    child.AddComponent<Probe>();
    Calls().Clear();
    // A carries two behaviours but the result is 1: it counts the behaviours that took the call,
    // and neither Early nor the child's Probe is among them.
    EXPECT_EQ(a.CallOnBehaviours("Ping"), 1);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.Ping"));
}

TEST_F(CoreFixture, SettingAFieldThroughTheRegistryNotifies) {
    auto& p = scene().CreateObject("A").AddComponent<Probe>();
    Calls().Clear();
    TypeRegistry::SetField(p, "count", 7);
    EXPECT_EQ(p.count, 7);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnSettingChanged(count)"));
    // 500 is above the field's maximum of 100, which is a LoadError; a name the type does not have
    // is an ArgumentError instead.
    EXPECT_THROW(TypeRegistry::SetField(p, "count", 500), LoadError);
    EXPECT_THROW(TypeRegistry::SetField(p, "nope", 1), ArgumentError);
    EXPECT_EQ(TypeRegistry::GetField(p, "label"), "default");
    const TypeInfo& info = TypeRegistry::Require<Probe>();
    EXPECT_EQ(TypeRegistry::DefaultValue(info, "count"), 1) << "the default, not the edited value";
    EXPECT_EQ(info.FindField("count")->max, 100);
}

TEST(TransformTest, WorldPoseThroughScaledParents) {
    Runtime runtime(std::make_unique<ManualClock>());
    SceneObject& parent = runtime.scene().CreateObject("Parent");
    parent.transform().SetLocalPosition({1, 0, 0});
    parent.transform().SetLocalRotation(Quaternion::Euler(0, 90, 0));
    parent.transform().SetLocalScale({2, 2, 2});
    SceneObject& child = runtime.scene().CreateObject("Child", &parent);
    child.transform().SetLocalPosition({0, 0, 1});
    // +z of the parent is world +x after the yaw; scaled by 2, offset by 1.
    EXPECT_EQ(child.transform().position(), Vector3(3, 0, 0));
    EXPECT_EQ(parent.transform().InverseTransformPoint({3, 0, 0}), Vector3(0, 0, 1));
    // Setting a world position solves for the local one: (1, 4, 0) less the parent's (1, 0, 0) is
    // (0, 4, 0), the yaw leaves y alone, and dividing by the scale of 2 gives (0, 2, 0).
    child.transform().SetPosition({1, 4, 0});
    EXPECT_EQ(child.transform().localPosition(), Vector3(0, 2, 0));
    // Detaching keeps the world pose, so the parent's scale of 2 has to move into the child's own
    // local scale.
    child.SetParent(nullptr);
    EXPECT_EQ(child.transform().position(), Vector3(1, 4, 0));
    EXPECT_EQ(child.transform().localScale(), Vector3(2, 2, 2));
}

TEST(EditModeTest, EditingRunsNoLifecycleButNotifiesSettingChanges) {
    // There is no fixture here, so the test registers the types and empties the shared call list
    // itself.
    RegisterTestTypes();
    Calls().Clear();
    Runtime editor(std::make_unique<ManualClock>(), Runtime::Mode::Edit);
    EXPECT_FALSE(editor.IsPlaying());
    auto& probe = editor.scene().CreateObject("A").AddComponent<Probe>();
    editor.Step(0.02);
    EXPECT_TRUE(Calls().Calls().empty()) << "an edited scene does not run";
    TypeRegistry::SetField(probe, "label", "edited");
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnSettingChanged(label)"));
}

// The active-in-hierarchy state is cached per object; every way it changes has to reach the whole subtree
// before any OnEnable/OnDisable runs, and the update pass has to follow it.
TEST_F(CoreFixture, ActivatingAnAncestorEnablesEveryActiveDescendant) {
    // The tree is G > P > (C, Off). G and Off are inactive in their own right, P and C merely
    // through G.
    SceneObject& grand = scene().CreateObject("G");
    grand.SetActive(false);
    SceneObject& parent = scene().CreateObject("P", &grand);
    SceneObject& child = scene().CreateObject("C", &parent);
    SceneObject& off = scene().CreateObject("Off", &parent);
    off.SetActive(false);
    for (SceneObject* o : {&parent, &child, &off})
        o->AddComponent<Probe>();
    Frame(0.01);
    EXPECT_THAT(Calls().Calls(), ElementsAre("P.OnCreate", "C.OnCreate", "Off.OnCreate"));
    Calls().Clear();

    grand.SetActive(true);
    // Parents are enabled before their children. Off stays out because its own flag is still
    // false.
    EXPECT_THAT(Calls().Calls(), ElementsAre("P.OnEnable", "C.OnEnable"));
    EXPECT_TRUE(child.activeInHierarchy());
    EXPECT_FALSE(off.activeInHierarchy());
    Calls().Clear();
    Frame(0.01);
    EXPECT_THAT(Calls().Calls(), ElementsAre("P.OnStart", "C.OnStart", "P.OnPhysicsStep", "C.OnPhysicsStep",
                                             "P.OnUpdate", "C.OnUpdate"));
    Calls().Clear();

    off.SetActive(true);
    Frame(0.01);
    // Off starts a frame later than the others yet takes its place after them in the update order.
    // The total time is now 0.03, so no physics step is due.
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Off.OnEnable", "Off.OnStart", "P.OnUpdate", "C.OnUpdate", "Off.OnUpdate"));
    Calls().Clear();
    grand.SetActive(false);
    EXPECT_THAT(Calls().Calls(), ElementsAre("P.OnDisable", "C.OnDisable", "Off.OnDisable"));
    EXPECT_FALSE(off.activeInHierarchy());
    Calls().Clear();
    Frame(0.01);
    EXPECT_TRUE(Calls().Calls().empty());
}

TEST_F(CoreFixture, ReparentingUnderAnInactiveParentUpdatesTheCachedState) {
    SceneObject& inactive = scene().CreateObject("Inactive");
    inactive.SetActive(false);
    SceneObject& other = scene().CreateObject("OtherInactive");
    other.SetActive(false);
    SceneObject& a = scene().CreateObject("A");
    SceneObject& leaf = scene().CreateObject("Leaf", &a);
    a.AddComponent<Probe>();
    leaf.AddComponent<Probe>();
    Frame(0.01);
    Calls().Clear();

    // Both objects have already started, so moving them disables them at once. Leaf keeps its own
    // active flag; just the state derived from its ancestors changes.
    a.SetParent(&inactive);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnDisable", "Leaf.OnDisable"));
    EXPECT_FALSE(a.activeInHierarchy());
    EXPECT_FALSE(leaf.activeInHierarchy());
    EXPECT_TRUE(leaf.activeSelf());
    Calls().Clear();
    Frame(0.01);
    a.SetParent(&other);
    EXPECT_TRUE(Calls().Calls().empty())
        << "no updates while inactive, no calls moving between inactive parents";

    a.SetParent(nullptr);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnEnable", "Leaf.OnEnable"));
    EXPECT_TRUE(leaf.activeInHierarchy());
    Calls().Clear();
    Frame(0.01);
    // No second OnStart: a behaviour that has started once is merely enabled again.
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnUpdate", "Leaf.OnUpdate"));

    // A loaded tree under an inactive object, and one created inactive in the file.
    Calls().Clear();
    auto roots =
        LoadScene({{"objects",
                    {{{"name", "Off"},
                      {"active", false},
                      {"children", {{{"name", "In"}, {"components", {{{"type", "CoreTest.Probe"}}}}}}}}}}});
    SceneObject& in = *roots[0]->FindChild("In");
    EXPECT_FALSE(in.activeInHierarchy());
    EXPECT_THAT(Calls().Calls(), ElementsAre("In.OnCreate"));
    // Moving it out of the inactive tree to the root is what first enables it; OnCreate is not
    // repeated.
    in.SetParent(nullptr);
    EXPECT_TRUE(in.activeInHierarchy());
    EXPECT_THAT(Calls().Calls(), ElementsAre("In.OnCreate", "In.OnEnable"));
}

// Waiting to start: a behaviour gets OnStart in the first frame it is active and enabled, in update order,
// and one that is destroyed first never gets it.
class Enabler : public Behaviour {
public:
    void OnStart() override {
        Calls().Add(name() + ".Enabler.OnStart");
        for (Probe* p : targets)
            p->SetEnabled(true);
    }
    // Borrowed pointers: the Probes belong to their scene objects and have to be alive when
    // OnStart runs.
    std::vector<Probe*> targets;
};

TEST_F(CoreFixture, BehavioursWaitingToStart) {
    auto& before = scene().CreateObject("Before").AddComponent<Probe>();
    auto& enabler = scene().CreateObject("E").AddComponent<Enabler>();
    auto& after = scene().CreateObject("After").AddComponent<Probe>();
    auto& gone = scene().CreateObject("Gone").AddComponent<Probe>();
    // Disabled before the first frame, so none of the three has had its OnStart. The creation
    // order Before, E, After, Gone decides what the pass reaches after the enabler.
    for (Probe* p : {&before, &after, &gone})
        p->SetEnabled(false);
    enabler.targets = {&before, &after};
    Destroy(gone.sceneObject());
    Calls().Clear();

    Frame(0.01);
    // "After" is enabled by an OnStart earlier in the same pass and starts in it; "Before" has had its turn.
    EXPECT_THAT(Calls().Calls(), ElementsAre("E.Enabler.OnStart", "Before.OnEnable", "After.OnEnable",
                                             "After.OnStart", "After.OnUpdate", "Gone.OnDestroy"));
    Calls().Clear();
    Frame(0.01);
    // Before missed the previous start pass and gets its OnStart now, ahead of this frame's
    // physics step.
    EXPECT_THAT(Calls().Calls(), ElementsAre("Before.OnStart", "Before.OnPhysicsStep", "After.OnPhysicsStep",
                                             "Before.OnUpdate", "After.OnUpdate"));
}

// The physics pass calls only types that declare an OnPhysicsStep; an override it cannot name (private) or
// one inherited from a base below Behaviour still counts.
class PrivateStep : public Behaviour {
    void OnPhysicsStep() override { Calls().Add("PrivateStep.OnPhysicsStep"); }
};
// Declares nothing itself, so the step has to be found through its base.
class InheritedStep : public PrivateStep {};
class DerivedProbe : public Probe {};

TEST_F(CoreFixture, PhysicsPassFindsEveryOverride) {
    EXPECT_TRUE(TypeRegistry::Require<Probe>().hasPhysicsStep);
    EXPECT_TRUE(TypeRegistry::Require<DerivedProbe>().hasPhysicsStep);
    EXPECT_TRUE(TypeRegistry::Require<PrivateStep>().hasPhysicsStep);
    EXPECT_TRUE(TypeRegistry::Require<InheritedStep>().hasPhysicsStep);
    EXPECT_FALSE(TypeRegistry::Require<Early>().hasPhysicsStep);
    scene().CreateObject("A").AddComponent<InheritedStep>();
    scene().CreateObject("B").AddComponent<DerivedProbe>();
    Calls().Clear();
    Frame(0.02);
    // A records no OnStart because PrivateStep logs nothing but its step. Its step comes before
    // B's since A was created first.
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("B.OnStart", "PrivateStep.OnPhysicsStep", "B.OnPhysicsStep", "B.OnUpdate"));
}
