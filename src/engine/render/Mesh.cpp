/*
 * Holds the mesh operations that check, combine or derive data. Indices are checked against the
 * vertex count on both ways in: CheckFields for meshes read from a file, SetIndices for meshes
 * built in code, which therefore need their vertices first. Bounds are cached separately from the
 * vertex data, and changing them leaves the revision alone.
 */
#include "engine/render/Mesh.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

namespace Engine {

void Mesh::CheckFields(LoadContext& ctx, const std::string& fieldsPointer) const {
    const int count = vertexCount();
    // An empty list passes, since normals and UVs are optional; any other size must equal the
    // vertex count.
    auto onePerVertex = [&](size_t size, const char* field, const char* what) {
        if (size != 0 && size != _vertices.size())
            ctx.Fail(fieldsPointer + "/" + field,
                     fmt::format("expected one {0} per vertex ({1}) or none, got {2}", what, count, size));
    };
    onePerVertex(_normals.size(), "normals", "normal");
    onePerVertex(_uv.size(), "uv", "UV");
    // The failure path points at the exact entry: ".../subMeshes/1/2" is the third index of the
    // second sub-mesh. An empty mesh has its own message because the range would otherwise read
    // 0..-1.
    for (size_t s = 0; s < _subMeshes.size(); ++s)
        for (size_t i = 0; i < _subMeshes[s].size(); ++i)
            if (int index = _subMeshes[s][i]; index < 0 || index >= count)
                ctx.Fail(fmt::format("{0}/subMeshes/{1}/{2}", fieldsPointer, s, i),
                         count == 0
                             ? fmt::format("expected the index of a vertex, but the mesh has no vertices, "
                                           "got {0}",
                                           index)
                             : fmt::format("expected the index of one of the {0} vertices (0..{1}), got {2}",
                                           count, count - 1, index));
}

void Mesh::SetSubMeshCount(int count) {
    ENGINE_ASSERT(count >= 0, "a mesh cannot have a negative number of sub-meshes");
    _subMeshes.resize(static_cast<size_t>(count));
    ++_revision;
}

// The reference lasts only until the sub-mesh list is resized, which SetIndices may also do.
const std::vector<int>& Mesh::GetIndices(int subMesh) const {
    ENGINE_ASSERT(subMesh >= 0 && subMesh < subMeshCount(), "sub-mesh index out of range");
    return _subMeshes[static_cast<size_t>(subMesh)];
}

void Mesh::SetIndices(int subMesh, std::vector<int> indices) {
    if (subMesh < 0)
        throw ArgumentOutOfRangeError(fmt::format("Mesh '{0}': sub-mesh {1} is negative", name, subMesh));
    // All indices are checked before anything is changed, so a throw leaves the mesh as it was.
    for (int index : indices)
        if (index < 0 || index >= vertexCount())
            throw ArgumentOutOfRangeError(fmt::format(
                "Mesh '{0}': index {1} in sub-mesh {2} names no vertex (the mesh has {3}); set the "
                "vertices first",
                name, index, subMesh, vertexCount()));
    // Writing sub-mesh 3 of a mesh that has one grows the list to four, with 1 and 2 left empty.
    if (subMesh >= subMeshCount())
        SetSubMeshCount(subMesh + 1);
    _subMeshes[static_cast<size_t>(subMesh)] = std::move(indices);
    ++_revision;
}

// Lists are joined without offsets because all sub-meshes index the same vertex array. Each call
// builds a new vector.
std::vector<int> Mesh::triangles() const {
    std::vector<int> all;
    for (auto& list : _subMeshes)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

Bounds Mesh::bounds() const {
    if (!_boundsKnown) {
        _bounds = VertexBounds();
        _boundsKnown = true;
    }
    return _bounds;
}

void Mesh::SetBounds(const Bounds& bounds) {
    _bounds = bounds;
    _boundsKnown = true;
}

void Mesh::RecalculateBounds() {
    SetBounds(VertexBounds());
}

Bounds Mesh::VertexBounds() const {
    Bounds b;
    if (_vertices.empty())
        return b;
    // Starts from a real vertex, not zero, so the box does not stretch to the origin: x values 2
    // and 4 give 2..4, not 0..4.
    Vector3 lo = _vertices.front(), hi = _vertices.front();
    for (const Vector3& v : _vertices) {
        lo = Vector3::Min(lo, v);
        hi = Vector3::Max(hi, v);
    }
    b.SetMinMax(lo, hi);
    return b;
}

std::shared_ptr<Mesh> Mesh::Clone() const {
    auto copy = std::make_shared<Mesh>();
    copy->name = name;
    copy->_vertices = _vertices;
    copy->_normals = _normals;
    copy->_uv = _uv;
    copy->_subMeshes = _subMeshes;
    copy->_bounds = _bounds;
    // Copied with the box, so set bounds survive and bounds never computed are still worked out on
    // the copy's first read. The revision is not copied and starts at 0, so revisions compare only
    // within one mesh.
    copy->_boundsKnown = _boundsKnown;
    return copy;
}

void Mesh::Describe(TypeBuilder<Mesh>& t) {
    t.Name("Engine.Mesh");
    t.Field("name", &Mesh::name);
    t.Field("vertices", &Mesh::_vertices);
    t.Field("normals", &Mesh::_normals);
    t.Field("uv", &Mesh::_uv);
    t.Field("subMeshes", &Mesh::_subMeshes);
    t.Check(&Mesh::CheckFields);
}

} // namespace Engine
