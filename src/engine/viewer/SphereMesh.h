#pragma once

#include <memory>

namespace Engine {

class Mesh;

// A sphere of radius 1 about the origin, `segments` around its y axis and `rings` from pole to pole, with
// its own normals: what the viewer draws in place of a ball's mesh once the ball is small on screen.
std::shared_ptr<Mesh> SphereMesh(int segments, int rings);

} // namespace Engine
