#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Vector3.h"
#include "engine/render/Mesh.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Engine {
class MeshFilter;
class Transform;
} // namespace Engine

namespace FurnitureSpawner {

class SimpleResizer;

// A furniture template's mesh with per-axis resize rules and a pivot. Re-shapes its own mesh (never its
// transform) whenever the requested size changes: in an edited scene when `_newSize` is set through the
// registry (the inspector), during play each frame if `_updateInPlayMode` is on. Every re-shape starts from
// OriginalMesh, so errors never accumulate, and the copy it replaces is released.
//
// Needs a MeshFilter with a mesh and a pivot (`_pivotTransform`, else a direct child named "Pivot"): without
// either, creation fails with an error naming the object.
class SimpleResizable : public Engine::Behaviour {
public:
    // How an axis follows a larger size; an axis that shrinks or keeps its size is always scaled.
    enum class Method : int32_t { Adapt = 0, AdaptWithAsymmetricalPadding = 1, Scale = 2, None = 3 };

    Method ScalingX = Method::Adapt;
    Method ScalingY = Method::Adapt;
    Method ScalingZ = Method::Adapt;
    // Thresholds in mesh units (not multiplied by the size): the positive side (and both sides for Adapt)...
    float PaddingX = 0, PaddingY = 0, PaddingZ = 0;
    // ...and the negative side, for AdaptWithAsymmetricalPadding.
    float PaddingXMax = 0, PaddingYMax = 0, PaddingZMax = 0;

    Engine::Vector3 DefaultSize() const { return _defaultSize; }
    const std::shared_ptr<Engine::Mesh>& OriginalMesh() const { return _originalMesh; }
    // The pivot's world position.
    Engine::Vector3 PivotPosition() const;
    Engine::Transform* PivotTransform() const { return _pivotTransform.Get(); }
    Engine::MeshFilter* meshFilter() const { return _meshFilter.Get(); }

    void SetNewSize(Engine::Vector3 newSize) { _newSize = newSize; }
    Engine::Vector3 NewSize() const { return _newSize; }
    void SetUpdateInPlayMode(bool update) { _updateInPlayMode = update; }

    void OnCreate() override;
    void OnEnable() override;
    void OnUpdate() override;
    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<SimpleResizable>& t);

private:
    friend class SimpleResizer;
    // Takes the mesh, its size and the pivot; false (or, when `report`, an error) when one is missing.
    bool SetUp(bool report);
    void UpdateMesh();

    Engine::Vector3 _defaultSize{};
    std::shared_ptr<Engine::Mesh> _originalMesh;
    Engine::Vector3 _oldSize{};
    Engine::Ref<Engine::MeshFilter> _meshFilter;
    Engine::Vector3 _newSize{};
    bool _updateInPlayMode = false;
    Engine::Ref<Engine::Transform> _pivotTransform;
    bool _warnedFlat = false; // a flat axis is reported once per object
};

} // namespace FurnitureSpawner
