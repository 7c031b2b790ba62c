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
        q = p == 0 ? 0 : newSize / (currentSize / p);
    } else {
        const float h = currentSize * 0.5f;
        const float k = newSize * 0.5f;
        const float d = h * (k * (1 / h)) - h; // half the growth
        auto push = [d](float x) { return x >= 0 ? x + d : x - d; };
        switch (resizeMethod) {
        case Method::Adapt:
            q = std::abs(p) < padding ? p : push(p);
            break;
        case Method::AdaptWithAsymmetricalPadding:
            if (p >= padding)
                q = push(p);
            if (q <= paddingMax)
                q = push(q);
            break;
        default:
            break;
        }
    }
    return q - newSize * pivot;
}

std::shared_ptr<Engine::Mesh> SimpleResizer::ProcessVertices(SimpleResizable& resizable, Vector3 newSize,
                                                             bool pivot) {
    const std::shared_ptr<Engine::Mesh>& original = resizable.OriginalMesh();
    ENGINE_ASSERT(original != nullptr,
                  "ProcessVertices needs a SimpleResizable that was created with a mesh");
    ENGINE_ASSERT(resizable.PivotTransform() != nullptr,
                  "ProcessVertices needs a SimpleResizable with a pivot");
    const Vector3 D = resizable.DefaultSize();
    const Vector3 N = newSize;
    const Method configured[3] = {resizable.ScalingX, resizable.ScalingY, resizable.ScalingZ};
    const float padding[3] = {resizable.PaddingX, resizable.PaddingY, resizable.PaddingZ};
    const float paddingMax[3] = {resizable.PaddingXMax, resizable.PaddingYMax, resizable.PaddingZMax};
    const Vector3 c = resizable.transform().InverseTransformPoint(resizable.PivotPosition());

    Method rule[3];
    float cn[3];
    bool flat[3];
    for (int a = 0; a < 3; ++a) {
        flat[a] = D[a] == 0;
        rule[a] = D[a] < N[a] ? configured[a] : Method::Scale;
        cn[a] = flat[a] ? 0 : c[a] * (1 / D[a]);
    }
    if ((flat[0] || flat[1] || flat[2]) && !resizable._warnedFlat) {
        resizable._warnedFlat = true;
        Engine::Log::Warning(
            "{0} (SimpleResizable): the mesh is flat along {1} (default size 0); that axis is "
            "left unscaled. Give the mesh some thickness on every axis",
            resizable.sceneObject().Path(),
            flat[0]   ? "x"
            : flat[1] ? "y"
                      : "z");
    }

    std::vector<Vector3> vertices = original->vertices();
    // One pass per axis with the rule fixed for the whole pass: a 1 M-vertex mesh re-shapes in a few
    // copies' time instead of branching on the rule for every coordinate.
    float Vector3::*const member[3] = {&Vector3::x, &Vector3::y, &Vector3::z};
    for (int a = 0; a < 3; ++a) {
        float Vector3::*m = member[a];
        // Plain locals: the loop must not call out for them once per vertex.
        const float ca = c[a], da = D[a], na = N[a], pa = padding[a], pma = paddingMax[a], cna = cn[a];
        const float shift = pivot ? ca : 0;
        if (flat[a]) {
            // A flat axis has no size to divide by: its coordinates stay, only the pivot moves them.
            for (Vector3& v : vertices)
                v.*m = v.*m - ca + shift;
            continue;
        }
        auto pass = [&](auto fixed) {
            for (Vector3& v : vertices)
                v.*m = CalculateNewVertexPosition(fixed(), v.*m, da, na, pa, pma, cna) + shift;
        };
        switch (rule[a]) {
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

    auto mesh = std::make_shared<Engine::Mesh>();
    mesh->name = original->name;
    mesh->SetVertices(std::move(vertices));
    mesh->SetNormals(original->normals());
    mesh->SetUV(original->uv());
    mesh->SetSubMeshCount(original->subMeshCount());
    for (int i = 0; i < original->subMeshCount(); ++i)
        mesh->SetIndices(i, original->GetIndices(i));
    mesh->SetBounds(original->bounds());
    return mesh;
}

bool SimpleResizer::CreateResizedObject(Vector3 newSize, Engine::SceneObject& parent,
                                        const Engine::Template& sourcePrefab) {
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
    copy.transform().SetLocalPosition(Vector3::zero());
    copy.transform().SetLocalRotation(Engine::Quaternion::identity());
    Engine::Destroy(*resizable);
    return true;
}

} // namespace FurnitureSpawner
