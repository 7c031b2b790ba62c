/*
 * Bakes a requested size into a copy of a mesh's vertices instead of scaling the object.
 * CreateResizedObject instantiates a template, has ProcessVertices build the new mesh, swaps it in
 * and attaches the copy to its parent. ProcessVertices takes a plan with one rule per axis and
 * runs the vertex formula over x, y and z in turn. The axes are independent, and the formula
 * treats the mesh origin as the centre from which vertices move outward.
 */
#include "room_placement/SimpleResizer.h"

#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/math/Quaternion.h"
#include "engine/render/MeshFilter.h"

#include <cmath>

namespace FurnitureSpawner {

using Engine::Vector3;
using Method = SimpleResizable::Method;

// Inlined into the per-axis loops below, where the rule is a constant and its branches fold away.
[[gnu::always_inline]] inline float
SimpleResizer::CalculateNewVertexPosition(Method resizeMethod, float currentPosition, float currentSize,
                                          float newSize, float padding, float paddingMax, float pivot) {
    const float p = currentPosition;
    float q = p;
    if (resizeMethod == Method::Scale) {
        // Equals p * newSize / currentSize: 0.5 in a size going from 2 to 3 becomes 3 / (2 / 0.5)
        // = 0.75. Zero is handled apart because it would be a divisor.
        q = p == 0 ? 0 : newSize / (currentSize / p);
    } else {
        const float h = currentSize * 0.5f;
        const float k = newSize * 0.5f;
        // Reduces to k - h, so growing from 2 to 3 gives 1.5 - 1 = 0.5. currentSize must not be
        // zero; ProcessVertices handles flat axes without coming here.
        const float d = h * (k * (1 / h)) - h; // half the growth
        auto push = [d](float x) { return x >= 0 ? x + d : x - d; };
        switch (resizeMethod) {
        case Method::Adapt:
            // Coordinates nearer the centre than the padding keep their place and the rest move
            // outward by d. With padding 0.8 and d 0.5, 0.5 stays while 1 becomes 1.5 and -1
            // becomes -1.5.
            q = std::abs(p) < padding ? p : push(p);
            break;
        case Method::AdaptWithAsymmetricalPadding:
            if (p >= padding)
                q = push(p);
            // paddingMax is a signed coordinate, so a threshold on the negative side is a negative
            // value: with -0.5 and d 0.5, -1 becomes -1.5 and -0.4 stays. The test reads q, which
            // the step above may already have moved.
            if (q <= paddingMax)
                q = push(q);
            break;
        default:
            break;
        }
    }
    // Takes off the pivot's share of the new size, whatever the rule: a pivot at fraction 0.25 of
    // a new size 3 shifts each coordinate by 0.75.
    return q - newSize * pivot;
}

namespace {

// How each axis re-shapes: its rule (a growing axis takes the configured one, a shrinking one scales), the
// pivot as a fraction of the default size, and whether the mesh is flat along it.
struct AxisPlan {
    Vector3 pivot; // in the object's space
    Vector3 defaultSize;
    Method rule[3];
    float padding[3];
    float paddingMax[3];
    float pivotFraction[3];
    bool flat[3];
};

AxisPlan PlanAxes(const SimpleResizable& resizable, Vector3 newSize) {
    AxisPlan plan{resizable.transform().InverseTransformPoint(resizable.PivotPosition()),
                  resizable.DefaultSize(),
                  {resizable.ScalingX, resizable.ScalingY, resizable.ScalingZ},
                  {resizable.PaddingX, resizable.PaddingY, resizable.PaddingZ},
                  {resizable.PaddingXMax, resizable.PaddingYMax, resizable.PaddingZMax},
                  {},
                  {}};
    const Vector3 D = plan.defaultSize;
    for (int a = 0; a < 3; ++a) {
        plan.flat[a] = D[a] == 0;
        // Pushing with a negative d could carry vertices across the centre: from size 2 to 0.5, d
        // is -0.75 and an unpadded 0.5 would land at -0.25.
        if (!(D[a] < newSize[a]))
            plan.rule[a] = Method::Scale;
        plan.pivotFraction[a] = plan.flat[a] ? 0 : plan.pivot[a] * (1 / D[a]);
    }
    return plan;
}

// Once per resizable: a flat axis cannot be re-shaped.
void WarnIfFlat(const SimpleResizable& resizable, const AxisPlan& plan, bool& warned) {
    if (!(plan.flat[0] || plan.flat[1] || plan.flat[2]) || warned)
        return;
    warned = true;
    Engine::Log::Warning("{0} (SimpleResizable): the mesh is flat along {1} (default size 0); that axis is "
                         "left unscaled. Give the mesh some thickness on every axis",
                         resizable.sceneObject().Path(),
                         plan.flat[0]   ? "x"
                         : plan.flat[1] ? "y"
                                        : "z");
}

std::shared_ptr<Engine::Mesh> WithVertices(const Engine::Mesh& original, std::vector<Vector3> vertices) {
    auto mesh = std::make_shared<Engine::Mesh>();
    mesh->name = original.name;
    mesh->SetVertices(std::move(vertices));
    // Normals, UVs and indices still line up because the vertices keep their count and order.
    mesh->SetNormals(original.normals());
    mesh->SetUV(original.uv());
    mesh->SetSubMeshCount(original.subMeshCount());
    for (int i = 0; i < original.subMeshCount(); ++i)
        mesh->SetIndices(i, original.GetIndices(i));
    // These are the original's bounds; CreateResizedObject recalculates them for the new size.
    mesh->SetBounds(original.bounds());
    return mesh;
}

} // namespace

std::shared_ptr<Engine::Mesh> SimpleResizer::ProcessVertices(SimpleResizable& resizable, Vector3 newSize,
                                                             bool pivot) {
    const std::shared_ptr<Engine::Mesh>& original = resizable.OriginalMesh();
    ENGINE_ASSERT(original != nullptr,
                  "ProcessVertices needs a SimpleResizable that was created with a mesh");
    ENGINE_ASSERT(resizable.PivotTransform() != nullptr,
                  "ProcessVertices needs a SimpleResizable with a pivot");
    const AxisPlan plan = PlanAxes(resizable, newSize);
    WarnIfFlat(resizable, plan, resizable._warnedFlat);

    std::vector<Vector3> vertices = original->vertices();
    // One pass per axis with the rule fixed for the whole pass: a 1 M-vertex mesh re-shapes in a few
    // copies' time instead of branching on the rule for every coordinate.
    float Vector3::*const member[3] = {&Vector3::x, &Vector3::y, &Vector3::z};
    for (int a = 0; a < 3; ++a) {
        float Vector3::*m = member[a];
        // Plain locals: the loop must not call out for them once per vertex.
        const float ca = plan.pivot[a], da = plan.defaultSize[a], na = newSize[a], pa = plan.padding[a],
                    pma = plan.paddingMax[a], cna = plan.pivotFraction[a];
        // The formula measures from the pivot. Adding its old position back keeps the pivot where
        // it was in object space; without the shift it becomes the mesh origin.
        const float shift = pivot ? ca : 0;
        if (plan.flat[a]) {
            // A flat axis has no size to divide by: its coordinates stay, only the pivot moves them.
            for (Vector3& v : vertices)
                v.*m = v.*m - ca + shift;
            continue;
        }
        // Each lambda passed in has its own type, so this body is instantiated once per rule and
        // the rule is a constant inside it.
        auto pass = [&](auto fixed) {
            for (Vector3& v : vertices)
                v.*m = CalculateNewVertexPosition(fixed(), v.*m, da, na, pa, pma, cna) + shift;
        };
        switch (plan.rule[a]) {
        case Method::Adapt:
            pass([] { return Method::Adapt; });
            break;
        case Method::AdaptWithAsymmetricalPadding:
            pass([] { return Method::AdaptWithAsymmetricalPadding; });
            break;
        case Method::Scale:
            pass([] { return Method::Scale; });
            break;
        default:
            pass([] { return Method::None; });
            break;
        }
    }
    return WithVertices(*original, std::move(vertices));
}

bool SimpleResizer::CreateResizedObject(Vector3 newSize, Engine::SceneObject& parent,
                                        const Engine::Template& sourcePrefab) {
    // Created at the world origin without a parent; both failure returns below leave the copy
    // there.
    Engine::SceneObject& copy = Engine::SceneLoader::Instantiate(
        parent.scene().runtime(), sourcePrefab, Vector3::zero(), Engine::Quaternion::identity());
    auto* resizable = copy.GetComponent<SimpleResizable>();
    if (!resizable) {
        Engine::Log::Error("Resizable component missing.");
        return false;
    }
    if (resizable->IsBroken() || !resizable->OriginalMesh() || !resizable->PivotTransform()) {
        Engine::Log::Error(
            "{0} (SimpleResizable): cannot be resized (see the error above); the copy stays unresized",
            copy.Path());
        return false;
    }
    resizable->SetNewSize(newSize);
    std::shared_ptr<Engine::Mesh> mesh = ProcessVertices(*resizable, newSize, false);
    mesh->RecalculateBounds();
    resizable->meshFilter()->sharedMesh = std::move(mesh);
    copy.SetParent(&parent, true);
    // The mesh was built with its pivot at the origin, so zeroing the local pose puts the pivot on
    // the parent's position.
    copy.transform().SetLocalPosition(Vector3::zero());
    copy.transform().SetLocalRotation(Engine::Quaternion::identity());
    Engine::Destroy(*resizable);
    return true;
}

} // namespace FurnitureSpawner
