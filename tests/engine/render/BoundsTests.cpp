/*
 * Checks the boxes that meshes and renderers report, given as centre and size. Mesh bounds are
 * computed from the vertices when first read and then kept until RecalculateBounds. Renderer
 * bounds are in world space, after the object's own and its parent's transforms. Index lists are
 * checked against the vertex count when they are set.
 */
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTypes.h"
#include "engine/render/SpriteRenderer.h"
#include "support/RuntimeFixture.h"

using namespace Engine;

namespace {

class BoundsFixture : public Testing::RuntimeFixture {
protected:
    BoundsFixture() { RegisterRenderTypes(); }
    // The third vertex mixes coordinates of lo and hi, so it never widens the box those two span.
    static std::shared_ptr<Mesh> Box(Vector3 lo, Vector3 hi) {
        auto mesh = std::make_shared<Mesh>();
        mesh->SetVertices({lo, hi, {lo.x, hi.y, lo.z}});
        mesh->SetIndices(0, {0, 1, 2});
        return mesh;
    }
};

TEST_F(BoundsFixture, MeshBoundsFollowRecalculateOnly) {
    auto mesh = Box({-1, 0, -2}, {3, 1, 2});
    EXPECT_EQ(mesh->bounds(), Bounds({1, 0.5f, 0}, {4, 1, 4})) << "a mesh never given bounds computes them";

    mesh->SetVertices({{0, 0, 0}, {10, 10, 10}, {0, 10, 0}});
    EXPECT_EQ(mesh->bounds(), Bounds({1, 0.5f, 0}, {4, 1, 4})) << "new vertices keep the old bounds";
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->bounds(), Bounds({5, 5, 5}, {10, 10, 10}));

    auto copy = mesh->Clone();
    copy->SetVertices({{0, 0, 0}});
    copy->RecalculateBounds();
    EXPECT_EQ(mesh->bounds(), Bounds({5, 5, 5}, {10, 10, 10})) << "a clone shares nothing";
    // The clone now has one vertex but keeps the indices 0, 1, 2: SetVertices does not refuse
    // lists that are already set.
    EXPECT_EQ(copy->GetIndices(0), mesh->GetIndices(0));
    EXPECT_EQ(Mesh().bounds(), Bounds()) << "no vertices: a zero box at the origin";
}

TEST_F(BoundsFixture, IndicesMustNameVertices) {
    auto mesh = Box({0, 0, 0}, {1, 1, 1});
    mesh->name = "Cue";
    EXPECT_THROW(mesh->SetIndices(1, {0, 3}), ArgumentOutOfRangeError);
    EXPECT_EQ(mesh->subMeshCount(), 1) << "a refused list adds no sub-mesh";
    // Setting sub-mesh 2 when only 0 exists also makes an empty sub-mesh 1, which adds nothing to
    // triangles().
    mesh->SetIndices(2, {2, 1, 0});
    EXPECT_EQ(mesh->subMeshCount(), 3);
    EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 1, 2, 2, 1, 0}));
}

TEST_F(BoundsFixture, RendererBoundsAreWorldBoxes) {
    SceneObject& parent = scene().CreateObject("Table");
    parent.transform().SetLocalPosition({10, 0, 0});
    parent.transform().SetLocalScale({2, 2, 2});
    SceneObject& object = scene().CreateObject("Slate", &parent);
    object.transform().SetLocalRotation(Quaternion::Euler(0, 90, 0));
    // The box has size (2, 0.1, 1) about (0, 0.05, 0); the turn makes it (1, 0.1, 2) and the
    // parent's scale (2, 0.2, 4).
    object.AddComponent<MeshFilter>().sharedMesh = Box({-1, 0, -0.5f}, {1, 0.1f, 0.5f});
    auto& renderer = object.AddComponent<MeshRenderer>();
    // Turned a quarter about y: local x runs along world z; then doubled and moved.
    EXPECT_EQ(renderer.bounds(), Bounds({10, 0.1f, 0}, {2, 0.2f, 4}));

    SceneObject& bare = scene().CreateObject("Bare");
    bare.transform().SetPosition({1, 2, 3});
    EXPECT_EQ(bare.AddComponent<MeshRenderer>().bounds(), Bounds({1, 2, 3}, {0, 0, 0}));

    SceneObject& sprite = scene().CreateObject("Led", &parent);
    sprite.transform().SetLocalScale({0.4f, 0.4f, 0.4f});
    // A sprite is a flat unit square: 1 * 0.4 * the parent's 2 gives 0.8, with no depth.
    EXPECT_EQ(sprite.AddComponent<SpriteRenderer>().bounds(), Bounds({10, 0, 0}, {0.8f, 0.8f, 0}));
}

TEST_F(BoundsFixture, LineBoundsCoverPointsAndWidth) {
    SceneObject& object = scene().CreateObject("Path");
    object.transform().SetPosition({0, 1, 0});
    auto& line = object.AddComponent<LineRenderer>();
    line.startWidth = 0.2f;
    line.endWidth = 0.1f;
    line.SetPositionCount(2);
    line.SetPosition(0, {0, 0, 0});
    line.SetPosition(1, {2, 0, 0});
    // The points span 2 in x, and half the wider end, 0.1, is added on both sides of each axis.
    // The object's y of 1 does not count while the points are in world space.
    EXPECT_EQ(line.bounds(), Bounds({1, 0, 0}, {2.2f, 0.2f, 0.2f}));
    line.useWorldSpace = false;
    EXPECT_EQ(line.bounds(), Bounds({1, 1, 0}, {2.2f, 0.2f, 0.2f}));
}

} // namespace
