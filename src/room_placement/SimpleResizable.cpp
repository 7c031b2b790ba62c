/*
 * Compares a requested size with the last one applied and swaps in a newly built mesh when they
 * differ. SetUp captures the source mesh, its size and the pivot, and must succeed before a
 * re-shape. The frame update and the setting hook then both end in UpdateMesh, which leaves the
 * vertex work to SimpleResizer.
 */
#include "room_placement/SimpleResizable.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/render/MeshFilter.h"
#include "room_placement/SimpleResizer.h"

#include <fmt/format.h>

namespace FurnitureSpawner {

namespace {
// The tolerance of vector equality used for sizes.
bool SameSize(Engine::Vector3 a, Engine::Vector3 b) {
    // Compares squared lengths, so sizes closer than about 0.00001 count as equal. A difference of
    // 0.001 on one axis gives 0.000001, which is above the limit and counts as a change.
    return (a - b).SqrMagnitude() < 9.9999994e-11f;
}
} // namespace

void SimpleResizable::Describe(Engine::TypeBuilder<SimpleResizable>& t) {
    t.Name("FurnitureSpawner.SimpleResizable");
    t.Field("ScalingX", &SimpleResizable::ScalingX);
    t.Field("ScalingY", &SimpleResizable::ScalingY);
    t.Field("ScalingZ", &SimpleResizable::ScalingZ);
    t.Field("PaddingX", &SimpleResizable::PaddingX, Engine::Range(0, 0.5));
    t.Field("PaddingY", &SimpleResizable::PaddingY, Engine::Range(0, 0.5));
    t.Field("PaddingZ", &SimpleResizable::PaddingZ, Engine::Range(0, 0.5));
    t.Field("PaddingXMax", &SimpleResizable::PaddingXMax, Engine::Range(-0.5, 0));
    t.Field("PaddingYMax", &SimpleResizable::PaddingYMax, Engine::Range(-0.5, 0));
    t.Field("PaddingZMax", &SimpleResizable::PaddingZMax, Engine::Range(-0.5, 0));
    t.Field("_newSize", &SimpleResizable::_newSize);
    t.Field("_updateInPlayMode", &SimpleResizable::_updateInPlayMode);
    t.Field("_pivotTransform", &SimpleResizable::_pivotTransform);
}

Engine::Vector3 SimpleResizable::PivotPosition() const {
    return _pivotTransform->position();
}

void SimpleResizable::OnCreate() {
    SetUp(true);
    // Equal to _oldSize at this point, so no re-shape happens until another size is set.
    _newSize = _defaultSize;
}

// _originalMesh is assigned only after both checks pass. A failed call leaves it null, which makes
// OnSettingChanged try again at the next edit.
bool SimpleResizable::SetUp(bool report) {
    auto* filter = GetComponent<Engine::MeshFilter>();
    if (!filter || !filter->sharedMesh) {
        if (!report)
            return false;
        throw Engine::MissingComponentError(fmt::format(
            "{0} (SimpleResizable): needs an Engine.MeshFilter with a mesh on the same object; add one with "
            "\"sharedMesh\" set",
            sceneObject().Path()));
    }
    // A pivot that is already set wins; the search covers direct children only and takes the first
    // match.
    if (!_pivotTransform) {
        for (Engine::SceneObject* child : sceneObject().children())
            if (child->name() == "Pivot") {
                _pivotTransform = &child->transform();
                break;
            }
    }
    if (!_pivotTransform) {
        if (!report)
            return false;
        throw Engine::ArgumentError(
            fmt::format("{0} (SimpleResizable): no pivot; set '_pivotTransform' or add a "
                        "child named \"Pivot\"",
                        sceneObject().Path()));
    }
    _meshFilter = filter;
    _originalMesh = filter->sharedMesh;
    _defaultSize = _oldSize = _originalMesh->bounds().size();
    return true;
}

void SimpleResizable::OnEnable() {
    if (!_originalMesh)
        return;
    _defaultSize = _originalMesh->bounds().size();
    // A zero size stands for "not set" and becomes the mesh's own size, since re-shaping to it
    // would collapse the mesh.
    if (SameSize(_newSize, Engine::Vector3::zero()))
        _newSize = _defaultSize;
}

void SimpleResizable::OnUpdate() {
    if (runtime().IsPlaying() && !_updateInPlayMode)
        return;
    UpdateMesh();
}

void SimpleResizable::OnSettingChanged(std::string_view field) {
    // An edited scene runs no lifecycle steps: the first edit takes the mesh and the pivot, and an edit of
    // the size re-shapes at once.
    if (runtime().IsPlaying() || field != "_newSize")
        return;
    // Asks for no error report, so editing an object that still lacks its mesh or pivot is simply
    // ignored.
    if (!_originalMesh && !SetUp(false))
        return;
    UpdateMesh();
}

void SimpleResizable::UpdateMesh() {
    if (SameSize(_newSize, _oldSize) || !_meshFilter || !_pivotTransform)
        return;
    // Recorded before the rebuild, so the next update does not process the same size again.
    _oldSize = _newSize;
    std::shared_ptr<Engine::Mesh> mesh = SimpleResizer::ProcessVertices(*this, _newSize, true);
    mesh->RecalculateBounds();
    _meshFilter->sharedMesh = std::move(mesh); // the previous copy goes with its last reference
}

} // namespace FurnitureSpawner
