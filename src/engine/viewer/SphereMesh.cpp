/*
 * Builds a unit sphere about the origin as a grid of points from the +y pole to the -y pole, then
 * joins neighbouring rows with triangles into one submesh.
 */
#include "engine/viewer/SphereMesh.h"

#include "engine/core/support/Errors.h"
#include "engine/math/Mathf.h"
#include "engine/render/Mesh.h"

#include <cmath>
#include <vector>

namespace Engine {

std::shared_ptr<Mesh> SphereMesh(int segments, int rings) {
    ENGINE_ASSERT(segments >= 3 && rings >= 2, "SphereMesh: at least 3 segments and 2 rings");
    std::vector<Vector3> points;
    for (int ring = 0; ring <= rings; ++ring) {
        const float polar = Mathf::PI * static_cast<float>(ring) / static_cast<float>(rings);
        // Runs to segments inclusive, so the last column repeats the first and no quad has to wrap
        // its indices.
        for (int segment = 0; segment <= segments; ++segment) {
            const float around = 2 * Mathf::PI * static_cast<float>(segment) / static_cast<float>(segments);
            points.push_back(
                {std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)});
        }
    }
    std::vector<int> indices;
    const int row = segments + 1;
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            // With 4 segments a row is 5 points, so ring 1, segment 2 gives a = 7, b = 12.
            const int a = ring * row + segment, b = a + row;
            // A pole's row is all one point, so the triangle with an edge there would have no
            // area.
            if (ring > 0)
                indices.insert(indices.end(), {a, a + 1, b});
            if (ring < rings - 1)
                indices.insert(indices.end(), {a + 1, b + 1, b});
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices(points);
    // At radius 1 each position is also its outward normal.
    mesh->SetNormals(points);
    mesh->SetSubMeshCount(1);
    mesh->SetIndices(0, std::move(indices));
    return mesh;
}

} // namespace Engine
