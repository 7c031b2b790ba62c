/*
 * Checks how a furniture mesh is reshaped to a new size and when that reshaping runs. The fixture
 * builds an object from a pivot child, a mesh filter and the resizable component;
 * SimpleResizer::ProcessVertices then returns a new mesh, computed from the component's original
 * mesh and its per-axis method and padding. The first tests call it directly and compare vertices,
 * while later ones go through SetNewSize, the reflected field or CreateResizedObject and look at
 * the mesh filter. The original must stay as it was, because a later size is computed from it
 * again.
 */
#include "RoomPlacementFixture.h"

#include "engine/core/reflection/TypeRegistry.h"
#include "room_placement/SimpleResizable.h"
#include "room_placement/SimpleResizer.h"

using Engine::Vector3;
using FurnitureSpawner::SimpleResizable;
using FurnitureSpawner::SimpleResizer;
using Method = SimpleResizable::Method;
using RoomPlacementTest::Near;

namespace {

// x coordinates under test, plus the points that make the mesh 1 m along every axis.
std::vector<Vector3> AxisMesh(const std::vector<float>& xs) {
    // The tested points go in first, so that vertex i of the result belongs to entry i of the
    // list.
    std::vector<Vector3> v;
    for (float x : xs)
        v.push_back({x, 0, 0});
    // These points span -0.5..0.5 on each axis, so the size is 1 as long as the tested x values
    // stay within that range; a value beyond it would upset the expected results. The third point,
    // at index xs.size() + 2, is the corner that OneAxisRules checks on y and z.
    for (Vector3 p :
         {Vector3{-0.5f, 0, 0}, Vector3{0.5f, 0, 0}, Vector3{0, -0.5f, -0.5f}, Vector3{0, 0.5f, 0.5f}})
        v.push_back(p);
    return v;
}

class ResizerTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    // The pivot child and the mesh filter are in place before the component is added, because a
    // missing one is reported at that moment, without a frame being run. Passing `in` builds the
    // object in another runtime, which must outlive the returned reference.
    SimpleResizable& Resizable(std::vector<Vector3> vertices, Vector3 pivot, Engine::Runtime* in = nullptr) {
        Engine::Scene& s = in ? in->scene() : scene();
        Engine::SceneObject& o = s.CreateObject("Furniture");
        s.CreateObject("Pivot", &o).transform().SetLocalPosition(pivot);
        auto mesh = std::make_shared<Engine::Mesh>();
        mesh->SetVertices(std::move(vertices));
        mesh->RecalculateBounds();
        o.AddComponent<Engine::MeshFilter>().sharedMesh = mesh;
        return o.AddComponent<SimpleResizable>();
    }
};

} // namespace

TEST_F(ResizerTest, OneAxisRules) {
    struct Case {
        const char* what;
        Method method;
        // `padding` is the threshold on the positive side. `paddingMax` is the negative one and
        // matters to the asymmetrical method: with -0.1, x = -0.2 is pushed to -0.7 while -0.05
        // stays.
        float padding, paddingMax, newSize, pivotX;
        // With the flag set, the pivot's c is added back after the shift by N x c / D: Scale takes
        // 0.5 to 1 - 0.5 + 0.25 = 0.75, and None takes 0.4 to 0.4 - 0.5 + 0.25 = 0.15.
        bool pivotFlag;
        std::vector<float> in, out;
    };
    // N is the new size, D the original size (1 here) and c the pivot's x. For Adapt with N = 3
    // and c = 0.1, the point 0.4 lies beyond the padding of 0.3 and becomes 0.4 + (3 - 1) / 2 -
    // 0.3 = 1.1, while 0.1 gets the shift alone and ends at -0.2. On a shrinking axis Adapt and
    // None both fall back to scaling: the last case takes 0.5 to 0.5 x 0.5 - 0.5 x 0.5 = 0.
    const Case cases[] = {
        {"Adapt pushes what lies beyond the padding by half the growth",
         Method::Adapt,
         0.3f,
         0,
         2,
         0,
         false,
         {0.4f, 0.1f, -0.4f, 0.5f, 0},
         {0.9f, 0.1f, -0.9f, 1.0f, 0}},
        {"Adapt with padding 0 pushes everything, 0 to the positive side",
         Method::Adapt,
         0,
         0,
         2,
         0,
         false,
         {0, -0.1f, 0.1f},
         {0.5f, -0.6f, 0.6f}},
        {"asymmetric padding, the example",
         Method::AdaptWithAsymmetricalPadding,
         0.3f,
         -0.3f,
         2,
         0,
         false,
         {0.4f, 0.1f, -0.4f},
         {0.9f, 0.1f, -0.9f}},
        {"asymmetric padding, a nearer negative threshold",
         Method::AdaptWithAsymmetricalPadding,
         0.3f,
         -0.1f,
         2,
         0,
         false,
         {-0.2f, 0.2f, -0.05f},
         {-0.7f, 0.2f, -0.05f}},
        {"Scale", Method::Scale, 0, 0, 2, 0, false, {0.4f, 0, -0.25f}, {0.8f, 0, -0.5f}},
        {"a shrinking Adapt axis is scaled",
         Method::Adapt,
         0.3f,
         0,
         0.5f,
         0,
         false,
         {0.4f, 0.1f, -0.5f},
         {0.2f, 0.05f, -0.25f}},
        {"an axis keeping its size is scaled (unchanged)",
         Method::Adapt,
         0.3f,
         0,
         1,
         0,
         false,
         {0.4f, -0.5f},
         {0.4f, -0.5f}},
        {"None keeps coordinates, but moves the pivot to the origin",
         Method::None,
         0,
         0,
         2,
         0.25f,
         false,
         {0.4f, 0.1f},
         {-0.1f, -0.4f}},
        {"None with the pivot kept", Method::None, 0, 0, 2, 0.25f, true, {0.4f, 0.1f}, {0.15f, -0.15f}},
        {"Scale about the pivot", Method::Scale, 0, 0, 2, 0.25f, false, {0.5f, 0.25f}, {0.5f, 0}},
        {"Scale keeping the pivot", Method::Scale, 0, 0, 2, 0.25f, true, {0.5f, 0.25f}, {0.75f, 0.25f}},
        {"Adapt shifts by N x c / D", Method::Adapt, 0.3f, 0, 3, 0.1f, false, {0.4f, 0.1f}, {1.1f, -0.2f}},
        {"a shrinking axis with the pivot", Method::None, 0, 0, 0.5f, 0.5f, false, {0.5f, -0.5f}, {0, -0.5f}},
    };
    for (const Case& c : cases) {
        SimpleResizable& r = Resizable(AxisMesh(c.in), {c.pivotX, 0, 0});
        r.ScalingX = c.method;
        r.PaddingX = c.padding;
        r.PaddingXMax = c.paddingMax;
        auto mesh = SimpleResizer::ProcessVertices(r, {c.newSize, 1, 1}, c.pivotFlag);
        ASSERT_EQ(mesh->vertexCount(), r.OriginalMesh()->vertexCount()) << c.what;
        // The four extra points at the end of the mesh have no expected x, so the loop stops at
        // the case's own list.
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_NEAR(mesh->vertices()[i].x, c.out[i], 1e-5f) << c.what << ", x = " << c.in[i];
        // The other axes keep their size and the pivot's y and z are 0: they stay put.
        const Vector3 corner = mesh->vertices()[c.in.size() + 2];
        EXPECT_NEAR(corner.y, -0.5f, 1e-6f) << c.what;
        EXPECT_NEAR(corner.z, -0.5f, 1e-6f) << c.what;
    }
}

TEST_F(ResizerTest, ACopyKeepsTopologyAndTheOriginalStaysUntouched) {
    SimpleResizable& r = Resizable(AxisMesh({0.2f}), {0, 0, 0});
    auto original = r.OriginalMesh();
    original->SetNormals(std::vector<Vector3>(original->vertexCount(), Vector3::up()));
    original->SetSubMeshCount(2);
    // AxisMesh adds four points to the one given, so indices 0 to 4 exist.
    original->SetIndices(0, {0, 1, 2});
    original->SetIndices(1, {2, 3, 4});
    // A copy of the coordinates, since comparing pointers would not reveal an original that was
    // changed in place.
    const std::vector<Vector3> before = original->vertices();
    auto mesh = SimpleResizer::ProcessVertices(r, {3, 2, 1});
    EXPECT_NE(mesh, original);
    EXPECT_EQ(original->vertices(), before);
    EXPECT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->GetIndices(1), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(mesh->normals(), original->normals());
    // Adapt with padding 0 on x and y: pushed by half the growth; z keeps its size.
    EXPECT_EQ(mesh->vertices()[0], (Vector3{1.2f, 0.5f, 0}));
}

TEST_F(ResizerTest, AFlatAxisStaysUnscaledAndIsReportedOnce) {
    // A panel with no depth: default size 0 along z.
    SimpleResizable& r = Resizable({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, {0, 0, 0});
    r.ScalingZ = Method::Adapt;
    // With D = 0 there is no ratio N / D to scale by, so z must stay 0 for a tiny depth as well as
    // a large one. On x, Adapt pushes 0.5 by (2 - 1) / 2 to 1. Two calls are made so that the
    // single warning below proves it is not repeated.
    for (float depth : {0.01f, 2.0f}) {
        auto mesh = SimpleResizer::ProcessVertices(r, {2, 1, depth});
        EXPECT_EQ(mesh->vertices()[1], (Vector3{1, 0.5f, 0})) << depth;
    }
    auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("Furniture (SimpleResizable): the mesh is flat along z"));
}

TEST_F(ResizerTest, DuringPlayOnlyObjectsThatAskForItReshapeAndEachCopyIsReleasedWhenReplaced) {
    SimpleResizable& r = Resizable(AxisMesh({0.4f}), {0, 0, 0});
    r.ScalingX = Method::Scale;
    auto* filter = r.GetComponent<Engine::MeshFilter>();
    const auto original = r.OriginalMesh();
    // Setting the size alone leaves the mesh filter on the original during play; the reshape waits
    // for SetUpdateInPlayMode.
    r.SetNewSize({2, 1, 1});
    Frames(2);
    EXPECT_EQ(filter->sharedMesh, original);

    r.SetUpdateInPlayMode(true);
    Frame();
    // A weak pointer does not keep the copy alive, so expired() below shows that nothing else
    // still owns it once it is replaced.
    std::weak_ptr<Engine::Mesh> first = filter->sharedMesh;
    ASSERT_NE(filter->sharedMesh, original);
    EXPECT_NEAR(filter->sharedMesh->vertices()[0].x, 0.8f, 1e-5f);
    EXPECT_EQ(filter->sharedMesh->bounds().size(), (Vector3{2, 1, 1}));
    Frame(); // the same size: no new copy
    EXPECT_EQ(filter->sharedMesh, first.lock());

    r.SetNewSize({4, 1, 1});
    Frame();
    EXPECT_TRUE(first.expired());
    // 0.4 x 4 = 1.6; applying the factor 4 to the last copy's 0.8 would give 3.2.
    EXPECT_NEAR(filter->sharedMesh->vertices()[0].x, 1.6f, 1e-5f); // from the original, not the last copy
    EXPECT_EQ(original->vertices()[0], (Vector3{0.4f, 0, 0}));
}

TEST_F(ResizerTest, AnEditedSceneReshapesWhenTheSizeIsSet) {
    Engine::Runtime editor(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
    SimpleResizable& r = Resizable(AxisMesh({0.4f}), {0, 0, 0}, &editor);
    r.ScalingX = Method::Scale;
    // Writing the field through reflection has to trigger the reshape by itself in Edit mode: no
    // frame runs before the checks.
    Engine::TypeRegistry::SetField(r, "_newSize", nlohmann::json::array({2, 1, 1}));
    auto* filter = r.GetComponent<Engine::MeshFilter>();
    ASSERT_NE(r.OriginalMesh(), nullptr);
    ASSERT_NE(filter->sharedMesh, r.OriginalMesh());
    EXPECT_NEAR(filter->sharedMesh->vertices()[0].x, 0.8f, 1e-5f);
}

TEST_F(ResizerTest, AResizableWithoutPivotOrMeshIsRefusedNamingTheObject) {
    Engine::SceneObject& noPivot = scene().CreateObject("NoPivot");
    noPivot.AddComponent<Engine::MeshFilter>().sharedMesh = std::make_shared<Engine::Mesh>();
    noPivot.AddComponent<SimpleResizable>();
    // This object lacks a pivot child as well, yet the error expected for it is the one about the
    // mesh filter.
    Engine::SceneObject& noMesh = scene().CreateObject("NoMesh");
    noMesh.AddComponent<SimpleResizable>();
    auto errors = Errors();
    EXPECT_THAT(errors, ::testing::Contains(::testing::HasSubstr("NoPivot (SimpleResizable): no pivot")));
    EXPECT_THAT(errors, ::testing::Contains(
                            ::testing::HasSubstr("NoMesh (SimpleResizable): needs an Engine.MeshFilter")));
}

TEST_F(ResizerTest, AResizedCopyHangsUnderItsParentWithThePivotAtTheParentsOrigin) {
    Engine::SceneObject& parent = scene().CreateObject("Root");
    // The parent is moved and turned so that a copy placed in world space instead of under the
    // parent would not end at local position zero.
    parent.transform().SetPositionAndRotation({1, 2, 3}, Engine::Quaternion::Euler(0, 30, 0));
    // The table template: a 1 m box with its pivot at the top centre, scaled on every axis... but x adapts.
    auto table = Template("templates/room/table.json");
    SimpleResizer().CreateResizedObject({1.6f, 0.75f, 0.9f}, parent, *table);
    ASSERT_EQ(parent.childCount(), 1u);
    Engine::SceneObject& copy = parent.GetChild(0);
    EXPECT_EQ(copy.name(), "Table");
    EXPECT_EQ(copy.transform().localPosition(), Vector3::zero());
    // These bounds are in the mesh's own coordinates, so the parent's position and 30 degree turn
    // do not enter into them. The top-centre pivot lands on the origin, which puts y between -0.75
    // and 0.
    Engine::Bounds b = copy.GetComponent<Engine::MeshFilter>()->sharedMesh->bounds();
    EXPECT_TRUE(Near(b.max(), {0.8f, 0, 0.45f}));
    EXPECT_TRUE(Near(b.min(), {-0.8f, -0.75f, -0.45f})); // hangs below the parent's origin
    Frame();
    EXPECT_EQ(copy.GetComponent<SimpleResizable>(), nullptr); // static from now on

    // A template without a resizable is reported and left where it was made.
    auto plain = std::make_shared<Engine::Template>(nlohmann::json{{"name", "Plain"}}, "plain.json");
    SimpleResizer().CreateResizedObject({1, 1, 1}, parent, *plain);
    EXPECT_THAT(Errors(), ::testing::Contains(std::string("Resizable component missing.")));
    EXPECT_EQ(parent.childCount(), 1u);
    // The instance exists at the scene root, so the missing component is noticed after the
    // template is instantiated and before the result is hung under the parent.
    ASSERT_NE(scene().Find("Plain"), nullptr);
    EXPECT_EQ(scene().Find("Plain")->parent(), nullptr);
}
