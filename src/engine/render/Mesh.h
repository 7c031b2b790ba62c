#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

// Vertex data with one index list per sub-mesh (triangles, three indices each). Loaded from
// {"type": "Engine.Mesh", "fields": {"vertices": [[x, y, z], ...], "subMeshes": [[0, 1, 2], ...]}} or built
// in code. Bounds are local. Setting vertices does not recompute them (RecalculateBounds does), except that a
// mesh whose bounds were never computed or set computes them on first read.
class Mesh : public Asset {
public:
    std::string name;

    const std::vector<Vector3>& vertices() const { return _vertices; }
    void SetVertices(std::vector<Vector3> vertices) {
        _vertices = std::move(vertices);
        ++_revision;
    }
    int vertexCount() const { return static_cast<int>(_vertices.size()); }
    // Empty, or one per vertex.
    const std::vector<Vector3>& normals() const { return _normals; }
    void SetNormals(std::vector<Vector3> normals) {
        _normals = std::move(normals);
        ++_revision;
    }
    const std::vector<Vector2>& uv() const { return _uv; }
    void SetUV(std::vector<Vector2> uv) {
        _uv = std::move(uv);
        ++_revision;
    }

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

    // Goes up with every change of vertices, normals, UVs or indices through the setters above (a file's
    // fields are read before anyone draws the mesh), so a drawer can tell a changed mesh without comparing it.
    uint64_t revision() const { return _revision; }

    // A new mesh with the same data and no asset path.
    std::shared_ptr<Mesh> Clone() const;

    static void Describe(TypeBuilder<Mesh>& t);
    // Run once a mesh file's fields are read: throws LoadError naming the field when an index names no
    // vertex or the normals or UVs are not one per vertex.
    void CheckFields(LoadContext& ctx, const std::string& fieldsPointer) const;

private:
    Bounds VertexBounds() const;

    std::vector<Vector3> _vertices;
    std::vector<Vector3> _normals;
    std::vector<Vector2> _uv;
    std::vector<std::vector<int>> _subMeshes;
    mutable Bounds _bounds;
    mutable bool _boundsKnown = false;
    uint64_t _revision = 0;
};

} // namespace Engine
