#include "TestBehaviours.h"

#include "engine/core/FieldCodec.h"
#include "engine/core/Scene.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;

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
    Ref<SceneObject> handle(a);
    Frame(0.02);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnPhysicsStep", "A.OnUpdate", "A.OnDisable", "A.OnDestroy"));
    EXPECT_FALSE(handle) << "a handle to a destroyed object reads as gone";
    EXPECT_EQ(handle.Get(), nullptr);
}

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
        if (done)
            return;
        done = true;
        scene().CreateObject("Child").AddComponent<Probe>();
        Destroy(sceneObject());
    }
    Scene& scene() { return sceneObject().scene(); }
    bool done = false;
};

TEST_F(CoreFixture, ObjectsCreatedAndDestroyedDuringAFrame) {
    scene().CreateObject("S").AddComponent<Spawner>();
    Frame(0.01);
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
    EXPECT_EQ(scene().Find("Child"), nullptr);
    EXPECT_EQ(scene().Find("Child", true), &child);
    Calls().Clear();

    parent.SetActive(true);
    Frame(0.01);
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Child.OnEnable", "Child.OnStart", "Child.OnPhysicsStep", "Child.OnUpdate"));
    Calls().Clear();
    parent.SetActive(false);
    EXPECT_THAT(Calls().Calls(), ElementsAre("Child.OnDisable"));
}

TEST_F(CoreFixture, DisabledBehaviourGetsNoUpdatesAndReenables) {
    auto& p = scene().CreateObject("A").AddComponent<Probe>();
    Frame(0.01);
    Calls().Clear();
    p.SetEnabled(false);
    Frame(0.01);
    p.SetEnabled(true);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnDisable", "A.OnEnable"));
}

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
    o.AddComponent<Needy>();
    EXPECT_NE(o.GetComponent<Probe>(), nullptr);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnCreate", "A.OnEnable"));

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
    EXPECT_EQ(a.GetComponentsInChildren<Probe>().size(), 1u);
}

TEST_F(CoreFixture, CallOnBehavioursReachesOnlyThisObject) {
    SceneObject& a = scene().CreateObject("A");
    SceneObject& child = scene().CreateObject("Child", &a);
    a.AddComponent<Probe>();
    a.AddComponent<Early>();
    child.AddComponent<Probe>();
    Calls().Clear();
    EXPECT_EQ(a.CallOnBehaviours("Ping"), 1);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.Ping"));
}

TEST_F(CoreFixture, SettingAFieldThroughTheRegistryNotifies) {
    auto& p = scene().CreateObject("A").AddComponent<Probe>();
    Calls().Clear();
    TypeRegistry::SetField(p, "count", 7);
    EXPECT_EQ(p.count, 7);
    EXPECT_THAT(Calls().Calls(), ElementsAre("A.OnSettingChanged(count)"));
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
    child.transform().SetPosition({1, 4, 0});
    EXPECT_EQ(child.transform().localPosition(), Vector3(0, 2, 0));
    child.SetParent(nullptr);
    EXPECT_EQ(child.transform().position(), Vector3(1, 4, 0));
    EXPECT_EQ(child.transform().localScale(), Vector3(2, 2, 2));
}

TEST(EditModeTest, EditingRunsNoLifecycleButNotifiesSettingChanges) {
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
