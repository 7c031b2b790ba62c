#pragma once

#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Engine {

class Image;
class LineRenderer;
class Mesh;
class MeshRenderer;
class Runtime;
class SceneObject;
class SpriteRenderer;

// Draws a runtime's scene with OpenGL 3.3 into the bound framebuffer: mesh renderers with their materials
// (lit per pixel by one directional light from above, with ambient and a highlight; the material's shader
// name picks a look: "ball", "rail", "cloth", "pocket", "room"), sprites, UI images (with their fill), line
// renderers and the physics world's diagnostic lines while they last. Everything is read from the scene as
// it stands; nothing in it is changed (a renderer's own material instance is drawn where it has one, else
// its shared material). Needs a current OpenGL 3.3 context on the calling thread for its whole life.
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Visits object and then its descendants, depth first, skipping every inactive object with its subtree:
    // what is drawn and what the viewer can pick.
    static void ForEachActive(SceneObject& object, const std::function<void(SceneObject&)>& visit);

    // Draws everything active and enabled in the scene; the caller has set the viewport.
    void Draw(Runtime& runtime, const Matrix4x4& view, const Matrix4x4& projection, const Vector3& eye);

    Color background{0.12f, 0.13f, 0.15f, 1};
    // Towards where the light goes; mostly down, so that the table's top shows its own colour.
    Vector3 lightDirection{0.25f, -1.0f, 0.35f};

    // What the last Draw drew, for the status line and tests.
    struct Counts {
        int meshes = 0;
        int sprites = 0;
        int images = 0;
        int lines = 0;
        int debugLines = 0;
    };
    const Counts& counts() const { return _counts; }

    // Where the last Draw put the number circles of the balls (materials with the "ball" shader and a
    // _Number above 0), for the viewer to write the numbers on: two per ball, at its poles.
    struct BallNumber {
        Vector3 centre; // the ball's
        Vector3 circle; // the circle's middle, on the ball's surface
        int number = 0;
    };
    const std::vector<BallNumber>& ballNumbers() const { return _numbers; }

private:
    struct GpuMesh;
    struct Vertex {
        float x, y, z;
        float r, g, b, a;
    };

    GpuMesh& Upload(const std::shared_ptr<Mesh>& mesh);
    static void UploadShared(const Mesh& mesh, GpuMesh& gpu);
    static void UploadFaceted(const Mesh& mesh, GpuMesh& gpu);
    void DrawMesh(const MeshRenderer& renderer, bool transparentPass);
    // How many pixels the radius of a sphere about `model`'s origin spans on screen, near enough.
    float PixelRadius(const Matrix4x4& model, float radius) const;
    void AddSprite(const SpriteRenderer& sprite);
    std::vector<const MeshRenderer*> Gather(Runtime& runtime, const Vector3& eye);
    void DrawPasses(const std::vector<const MeshRenderer*>& meshes, const Vector3& eye);
    void AddImage(const Image& image);
    void AddRadialFill(const Image& image, const Matrix4x4& m, std::vector<Vertex>& out, float amount);
    void AddLine(const LineRenderer& line, const Vector3& eye);
    void AddTriangle(std::vector<Vertex>& out, const Vector3& a, const Vector3& b, const Vector3& c,
                     const Color& ca, const Color& cb, const Color& cc);
    void FlushColored(const std::vector<Vertex>& vertices, unsigned mode);

    struct LitUniforms {
        int model = -1, normalMatrix = -1, viewProjection = -1, color = -1, second = -1, light = -1, eye = -1,
            look = -1, stripe = -1, ambient = -1, specular = -1, shininess = -1;
    };

    unsigned _litProgram = 0;
    LitUniforms _lit;
    int _colorViewProjection = -1;
    unsigned _colorProgram = 0;
    unsigned _streamVao = 0;
    unsigned _streamVbo = 0;
    std::unordered_map<const Mesh*, std::unique_ptr<GpuMesh>> _meshes;
    std::vector<Vertex> _opaque;
    std::vector<Vertex> _transparent;
    std::vector<Vertex> _lines;
    std::vector<BallNumber> _numbers;
    Matrix4x4 _viewProjection;
    Vector3 _eye;
    float _pixelsPerRadian = 0; // at the middle of the view
    // A ball smaller than this on screen is drawn as _coarseBall: a software renderer shades a block of
    // pixels for each of the fine mesh's many triangles, most of them too small to show.
    static constexpr float CoarseBallPixels = 14;
    std::shared_ptr<Mesh> _coarseBall;
    Counts _counts;
    uint64_t _frame = 0;
};

} // namespace Engine
