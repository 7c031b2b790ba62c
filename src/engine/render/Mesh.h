#pragma once

#include "engine/core/Asset.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

namespace Detail {
// A list of a mesh's file fields. Its reader refuses numbers a float cannot hold and has the database check
// the whole mesh once the file is read (fields arrive one at a time, so only then can counts be compared).
template <class T> struct MeshList : std::vector<T> {
    MeshList() = default;
    MeshList(std::vector<T> values) : std::vector<T>(std::move(values)) {}
};
// Has `assets` run Mesh::CheckFileData on every mesh it loads, once the whole file is read.
void CheckMeshesWhenLoaded(AssetDatabase* assets);
} // namespace Detail

// Vertex data with one index list per sub-mesh (triangles, three indices each). Loaded from
// {"type": "Engine.Mesh", "fields": {"vertices": [[x, y, z], ...], "subMeshes": [[0, 1, 2], ...]}} or built
// in code. Bounds are local. Setting vertices does not recompute them (RecalculateBounds does), except that a
// mesh whose bounds were never computed or set computes them on first read.
class Mesh : public Asset {
public:
    std::string name;

    const std::vector<Vector3>& vertices() const { return _vertices; }
    void SetVertices(std::vector<Vector3> vertices) { _vertices = std::move(vertices); }
    int vertexCount() const { return static_cast<int>(_vertices.size()); }
    // Empty, or one per vertex.
    const std::vector<Vector3>& normals() const { return _normals; }
    void SetNormals(std::vector<Vector3> normals) { _normals = std::move(normals); }
    const std::vector<Vector2>& uv() const { return _uv; }
    void SetUV(std::vector<Vector2> uv) { _uv = std::move(uv); }

    int subMeshCount() const { return static_cast<int>(_subMeshes.size()); }
    // Grows or shrinks the sub-mesh list; new sub-meshes are empty.
    void SetSubMeshCount(int count);
    const std::vector<int>& GetIndices(int subMesh) const;
    // Throws ArgumentOutOfRangeError when an index names no vertex.
    void SetIndices(int subMesh, std::vector<int> indices);
    // Every sub-mesh's indices, in sub-mesh order.
    std::vector<int> triangles() const;

    Bounds bounds() const;
    void SetBounds(const Bounds& bounds);
    // The smallest box holding every vertex (a zero box at the origin for no vertices).
    void RecalculateBounds();

    // A new mesh with the same data and no asset path.
    std::shared_ptr<Mesh> Clone() const;

    static void Describe(TypeBuilder<Mesh>& t);
    // Throws LoadError naming `file` and the field when an index names no vertex or the normals or UVs are
    // not one per vertex.
    void CheckFileData(const std::string& file) const;

private:
    Bounds VertexBounds() const;

    Detail::MeshList<Vector3> _vertices;
    Detail::MeshList<Vector3> _normals;
    Detail::MeshList<Vector2> _uv;
    Detail::MeshList<std::vector<int>> _subMeshes;
    mutable Bounds _bounds;
    mutable bool _boundsKnown = false;
};

template <class T> struct FieldCodec<Detail::MeshList<T>> {
    static std::string Name() { return FieldCodec<std::vector<T>>::Name(); }
    static void Read(const Json& v, Detail::MeshList<T>& out, LoadContext& ctx, const std::string& ptr) {
        std::vector<T> values;
        FieldCodec<std::vector<T>>::Read(v, values, ctx, ptr);
        if constexpr (std::is_same_v<T, Vector3> || std::is_same_v<T, Vector2>) {
            // The number reader narrows to float; a value beyond its range would become infinite.
            for (size_t i = 0; i < v.size(); ++i)
                for (size_t axis = 0; axis < v[i].size(); ++axis)
                    if (!(std::fabs(v[i][axis].template get<double>()) <= std::numeric_limits<float>::max()))
                        ctx.Fail(ptr + "/" + std::to_string(i) + "/" + std::to_string(axis),
                                 "expected a number within the float range, got " + v[i][axis].dump());
        }
        out = std::move(values);
        Detail::CheckMeshesWhenLoaded(ctx.assets);
    }
    static Json Write(const Detail::MeshList<T>& v, SaveContext& s) {
        return FieldCodec<std::vector<T>>::Write(v, s);
    }
};

} // namespace Engine
