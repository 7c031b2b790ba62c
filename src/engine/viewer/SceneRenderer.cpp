/*
 * Draws the runtime's scene with OpenGL, one Draw call per frame. Draw resets the per-frame lists,
 * Gather walks the active objects, collects the mesh renderers and turns sprites, images, lines
 * and physics debug lines into coloured world-space vertices, and DrawPasses then draws opaque
 * things before see-through ones. Meshes are uploaded on first use into a cache keyed by address
 * and refreshed when their revision changes, while the coloured vertices are streamed anew each
 * frame. An alpha of 0.999 divides the two passes. Construction, drawing and destruction all make
 * GL calls, so they need the context current.
 */
#include "engine/viewer/SceneRenderer.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/math/Mathf.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "engine/viewer/SceneShaders.h"
#include "engine/viewer/SphereMesh.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

namespace Engine {

namespace {

// The shader is deleted before the throw, so a failed compile leaves no GL object behind; the
// exception carries up to 1023 characters of the driver's log.
GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw EngineError(std::string("viewer: a shader did not compile: ") + log);
    }
    return shader;
}

GLuint Link(const char* vertex, const char* fragment) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL frees them together with the program,
    // so the caller has one handle to look after.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        throw EngineError(std::string("viewer: a shader program did not link: ") + log);
    }
    return program;
}

Color Multiply(const Color& a, const Color& b) {
    return Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

Color Lerp(const Color& a, const Color& b, float t) {
    return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
}

// Where a ray from `pivot` at `angle` (radians, 0 along +x, counter-clockwise in the x-y plane) leaves the
// unit square centred on the origin.
Vector3 ToSquareEdge(const Vector3& pivot, float angle) {
    // Each axis the ray moves along gives the distance to the side it heads for, and the smaller
    // one wins: from the centre at 30 degrees, x is reached at 0.5 / 0.866 = 0.577 and y at 0.5 /
    // 0.5 = 1, so the point is (0.5, 0.289, 0).
    const float dx = std::cos(angle), dy = std::sin(angle);
    float t = 1e9f;
    // Components within 1e-6 of zero are ignored because a pivot may lie on a side. At 180 degrees
    // the sine comes out as a tiny negative number, and for a pivot on the bottom side dividing
    // zero by it would give t = 0 and collapse the point onto the pivot.
    if (dx > 1e-6f)
        t = std::min(t, (0.5f - pivot.x) / dx);
    if (dx < -1e-6f)
        t = std::min(t, (-0.5f - pivot.x) / dx);
    if (dy > 1e-6f)
        t = std::min(t, (0.5f - pivot.y) / dy);
    if (dy < -1e-6f)
        t = std::min(t, (-0.5f - pivot.y) / dy);
    return {pivot.x + dx * t, pivot.y + dy * t, 0};
}

// A radial fill sweeps about `pivot` from `start` over `sweep` (degrees, counter-clockwise in the x-y plane).
struct RadialFillShape {
    Vector3 pivot{0, 0, 0};
    float start = 0, sweep = 360;
};

// The start angles are those of a clockwise sweep; AddRadialFill moves them for a
// counter-clockwise quarter or half. Radial360 keeps the default pivot and sweep.
RadialFillShape RadialShapeOf(Image::FillMethod method, int origin) {
    RadialFillShape shape;
    // The origin indexes tables of four, so a value outside 0..3 is pulled to the nearest end: 7
    // acts as 3.
    const int i = std::clamp(origin, 0, 3);
    if (method == Image::FillMethod::Radial360) {
        static constexpr float Starts[4] = {-90, 0, 90, 180}; // bottom, right, top, left
        shape.start = Starts[i];
    } else if (method == Image::FillMethod::Radial180) {
        // The pivot on the middle of an edge (0 bottom, 1 left, 2 top, 3 right), sweeping over the half.
        static constexpr Vector3 Pivots[4] = {{0, -0.5f, 0}, {-0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}};
        static constexpr float Starts[4] = {180, 90, 0, -90};
        shape = {Pivots[i], Starts[i], 180};
    } else { // Radial90: the pivot on a corner (0 bottom left, 1 top left, 2 top right, 3 bottom right)
        static constexpr Vector3 Pivots[4] = {
            {-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
        static constexpr float Starts[4] = {90, 0, -90, 180};
        shape = {Pivots[i], Starts[i], 90};
    }
    return shape;
}

} // namespace

// One mesh's copy on the GPU, owning its GL objects: the destructor deletes them, so it must not
// be copied and is kept behind a unique_ptr. The weak handle lets the mesh itself be freed while
// its buffers wait here for eviction.
struct SceneRenderer::GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ebo = 0;
    std::weak_ptr<Mesh> mesh;
    uint64_t revision = 0;
    // Indexed: first index and index count; else first vertex and vertex count.
    std::vector<std::pair<GLint, GLsizei>> subMeshes;
    bool indexed = false;
    float radius = 0; // half the bounds' height: a ball's radius
    // Frame of the last Upload call. Draw checks it every 600 frames, so an unused copy lives on
    // for 601 to 1200 frames: last used in frame 599 it goes at 1200, last used in 600 it goes at
    // 1800.
    uint64_t usedInFrame = 0;

    ~GpuMesh() {
        glDeleteBuffers(1, &ebo);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }

    // The caller must have bound this mesh's vertex array. glDrawElements takes its start as a
    // byte offset into the element buffer, so a first index of 36 becomes 144.
    void DrawSubMesh(size_t s) const {
        if (indexed)
            glDrawElements(
                GL_TRIANGLES, subMeshes[s].second, GL_UNSIGNED_INT,
                reinterpret_cast<void*>(static_cast<uintptr_t>(subMeshes[s].first) * sizeof(GLuint)));
        else
            glDrawArrays(GL_TRIANGLES, subMeshes[s].first, subMeshes[s].second);
    }
};

namespace {

// What a material's shader name asks of the lit program; the material's floats override the defaults.
struct Look {
    int look = 0; // as uLook in SceneShaders
    float ambient = 0.35f;
    float specular = 0.15f;
    float shininess = 16;
    Color second{0, 0, 0, 1};
    float lift = 0;      // drawn this far up the object's y axis, for a pocket drawn at the slate's top
    bool decal = false;  // drawn over what lies in the same plane
    bool behind = false; // drawn under what lies in the same plane
    bool stripe = false;
    int number = 0;
};

Look LookOf(const Material* material) {
    Look look;
    if (!material)
        return look;
    const std::string& shader = material->shader;
    if (shader == "ball") {
        look.look = 1;
        look.specular = 0.6f;
        look.shininess = 60;
        look.stripe = material->GetFloat("_Stripe") > 0.5f;
        look.number = static_cast<int>(std::lround(material->GetFloat("_Number")));
    } else if (shader == "rail") {
        look.look = 2;
        look.specular = 0.12f;
        look.second = Color(material->GetFloat("_NoseR"), material->GetFloat("_NoseG"),
                            material->GetFloat("_NoseB"), 1);
    } else if (shader == "cloth") {
        look.specular = 0; // felt has no highlight: its colour stays even across the bed
    } else if (shader == "room") {
        // A stand-in for the real room: the virtual table laid on the real one wins where they meet.
        look.behind = true;
    } else if (shader == "pocket") {
        look.specular = 0;
        look.ambient = 1;
        look.lift = material->GetFloat("_Lift");
        look.decal = true;
    }
    // Read after the shader branches, so a material's own value beats theirs: even a cloth gets a
    // highlight if it sets _Specular.
    if (material->HasProperty("_Specular"))
        look.specular = material->GetFloat("_Specular");
    if (material->HasProperty("_Shininess"))
        look.shininess = material->GetFloat("_Shininess");
    return look;
}

} // namespace

SceneRenderer::SceneRenderer() : _coarseBall(SphereMesh(16, 10)) {
    _litProgram = Link(SceneShaders::LitVertex, SceneShaders::LitFragment);
    _colorProgram = Link(SceneShaders::ColorVertex, SceneShaders::ColorFragment);
    // Each location is looked up once and stored in its field. A name the linked program does not
    // use yields -1, which glUniform calls ignore.
    for (auto& [slot, name] :
         std::initializer_list<std::pair<int*, const char*>>{{&_lit.model, "uModel"},
                                                             {&_lit.normalMatrix, "uNormalMatrix"},
                                                             {&_lit.viewProjection, "uViewProjection"},
                                                             {&_lit.color, "uColor"},
                                                             {&_lit.second, "uSecond"},
                                                             {&_lit.light, "uLight"},
                                                             {&_lit.eye, "uEye"},
                                                             {&_lit.look, "uLook"},
                                                             {&_lit.stripe, "uStripe"},
                                                             {&_lit.ambient, "uAmbient"},
                                                             {&_lit.specular, "uSpecular"},
                                                             {&_lit.shininess, "uShininess"}})
        *slot = glGetUniformLocation(_litProgram, name);
    _colorViewProjection = glGetUniformLocation(_colorProgram, "uViewProjection");
    glGenVertexArrays(1, &_streamVao);
    glGenBuffers(1, &_streamVbo);
    // The vertex array records the attribute layout and the buffer it reads, so FlushColored needs
    // only to bind it and refill the buffer. Each vertex is three position floats followed by four
    // colour floats, hence the colour offset of 12 bytes.
    glBindVertexArray(_streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, _streamVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
}

SceneRenderer::~SceneRenderer() {
    _meshes.clear();
    glDeleteBuffers(1, &_streamVbo);
    glDeleteVertexArrays(1, &_streamVao);
    glDeleteProgram(_litProgram);
    glDeleteProgram(_colorProgram);
}

// Returns the GPU copy of the mesh, filling it when it is new or its revision has moved on, and
// marks it as used this frame. The reference stays good when later uploads add entries, since each
// copy is its own heap object.
SceneRenderer::GpuMesh& SceneRenderer::Upload(const std::shared_ptr<Mesh>& mesh) {
    auto& slot = _meshes[mesh.get()];
    // A freed mesh's address may come back for a new one: the weak handle tells them apart.
    if (slot && slot->mesh.lock() != mesh)
        slot.reset();
    if (slot && slot->revision == mesh->revision()) {
        slot->usedInFrame = _frame;
        return *slot;
    }
    if (!slot) {
        slot = std::make_unique<GpuMesh>();
        glGenVertexArrays(1, &slot->vao);
        glGenBuffers(1, &slot->vbo);
        glBindVertexArray(slot->vao);
        glBindBuffer(GL_ARRAY_BUFFER, slot->vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<void*>(3 * sizeof(float)));
        glBindVertexArray(0);
    }
    GpuMesh& gpu = *slot;
    gpu.mesh = mesh;
    gpu.revision = mesh->revision();
    gpu.usedInFrame = _frame;
    gpu.radius = mesh->bounds().size().y * 0.5f;
    gpu.subMeshes.clear();
    // Normals count only when there is one per vertex; a missing or partial list falls back to
    // face normals.
    if (mesh->normals().size() == mesh->vertices().size())
        UploadShared(*mesh, gpu);
    else
        UploadFaceted(*mesh, gpu);
    return gpu;
}

// A mesh with its own normals keeps its vertices shared, drawn by index: a software renderer shades each
// vertex once rather than once for every triangle that uses it (a ball's vertices serve six).
void SceneRenderer::UploadShared(const Mesh& mesh, GpuMesh& gpu) {
    std::vector<float> data;
    const auto& v = mesh.vertices();
    const auto& normals = mesh.normals();
    data.reserve(v.size() * 6);
    for (size_t k = 0; k < v.size(); ++k)
        data.insert(data.end(), {v[k].x, v[k].y, v[k].z, normals[k].x, normals[k].y, normals[k].z});
    std::vector<GLuint> indices;
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        const std::vector<int>& list = mesh.GetIndices(s);
        const GLint first = static_cast<GLint>(indices.size());
        // Only whole triangles are taken: a list of 7 indices gives two and drops the last entry,
        // which keeps the count a multiple of three.
        for (size_t i = 0; i + 2 < list.size(); i += 3)
            for (size_t k = i; k < i + 3; ++k)
                indices.push_back(static_cast<GLuint>(list[k]));
        gpu.subMeshes.emplace_back(first, static_cast<GLsizei>(indices.size()) - first);
    }
    if (!gpu.ebo)
        glGenBuffers(1, &gpu.ebo);
    // The element buffer binding is part of the vertex array's state, so the array has to be bound
    // first; otherwise the indices would attach to whichever array happened to be bound.
    glBindVertexArray(gpu.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    gpu.indexed = true;
}

// Without normals, each triangle gets its face's own on unshared vertices, so boxes show their edges.
void SceneRenderer::UploadFaceted(const Mesh& mesh, GpuMesh& gpu) {
    std::vector<float> data;
    const auto& v = mesh.vertices();
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        const std::vector<int>& list = mesh.GetIndices(s);
        const GLint first = static_cast<GLint>(data.size() / 6);
        for (size_t i = 0; i + 2 < list.size(); i += 3) {
            const size_t ia = static_cast<size_t>(list[i]), ib = static_cast<size_t>(list[i + 1]),
                         ic = static_cast<size_t>(list[i + 2]);
            // Left at the cross product's length, twice the triangle's area; its direction follows
            // the winding of the three indices.
            const Vector3 face = Vector3::Cross(v[ib] - v[ia], v[ic] - v[ia]);
            for (size_t k : {ia, ib, ic})
                data.insert(data.end(), {v[k].x, v[k].y, v[k].z, face.x, face.y, face.z});
        }
        gpu.subMeshes.emplace_back(first, static_cast<GLsizei>(data.size() / 6) - first);
    }
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    gpu.indexed = false;
}

// Runs twice per mesh and frame, once for each pass; a sub-mesh is drawn in the pass its
// material's alpha puts it in. The lit program and its per-frame uniforms must already be set.
void SceneRenderer::DrawMesh(const MeshRenderer& renderer, bool transparentPass) {
    const MeshFilter* filter = renderer.sceneObject().GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh || filter->sharedMesh->vertexCount() == 0)
        return;
    const auto& materials = renderer.sharedMaterials();
    GpuMesh& gpu = Upload(filter->sharedMesh);
    const Matrix4x4 objectToWorld = renderer.transform().localToWorldMatrix();
    bool drew = false;
    for (size_t s = 0; s < gpu.subMeshes.size(); ++s) {
        // Like the engine it stands in for: sub-meshes past the material list take the last material.
        const Material* material =
            materials.empty() ? nullptr : materials[std::min(s, materials.size() - 1)].get();
        const Color color = material ? material->color : Color(0.8f, 0.8f, 0.8f, 1);
        // An alpha of 1 passes only with transparentPass false, 0.5 only with it true, and 0 in
        // neither.
        if ((color.a < 0.999f) != transparentPass || gpu.subMeshes[s].second == 0 || color.a <= 0)
            continue;
        const Look look = LookOf(material);
        // The lift is applied before the object's own transform, so it is measured in the object's
        // units and turns and scales with it.
        Matrix4x4 model =
            look.lift != 0 ? objectToWorld * Matrix4x4::Translate({0, look.lift, 0}) : objectToWorld;
        const GpuMesh* shape = &gpu;
        size_t part = s;
        // A ball small on screen is drawn with the coarse sphere instead, scaled to its radius.
        // This is limited to meshes with one sub-mesh, because part 0 of the coarse sphere then
        // takes the place of the whole ball.
        if (look.look == 1 && gpu.subMeshes.size() == 1 &&
            PixelRadius(model, gpu.radius) < CoarseBallPixels) {
            shape = &Upload(_coarseBall);
            part = 0;
            model = model * Matrix4x4::Scale({gpu.radius, gpu.radius, gpu.radius});
        }
        glBindVertexArray(shape->vao);
        // The inverse transpose keeps normals perpendicular to their surface when the object is
        // scaled unevenly, where the model matrix itself would tilt them.
        const Matrix4x4 normalMatrix = model.Inverse().Transpose();
        glUniformMatrix4fv(_lit.model, 1, GL_FALSE, model.m.data());
        glUniformMatrix4fv(_lit.normalMatrix, 1, GL_FALSE, normalMatrix.m.data());
        glUniform4f(_lit.color, color.r, color.g, color.b, color.a);
        glUniform3f(_lit.second, look.second.r, look.second.g, look.second.b);
        glUniform1i(_lit.look, look.look);
        glUniform1f(_lit.stripe, look.stripe ? 1.0f : 0.0f);
        glUniform1f(_lit.ambient, look.ambient);
        glUniform1f(_lit.specular, look.specular);
        glUniform1f(_lit.shininess, look.shininess);
        // Shifts the depth only, not the picture: a negative offset pulls a decal towards the eye
        // so that it wins against a surface in the same plane, and a positive one pushes the other
        // kind back so that it loses. It is switched off again after the draw because the state
        // would carry over to later meshes.
        if (look.decal || look.behind) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(look.decal ? -1.0f : 1.0f, look.decal ? -4.0f : 16.0f);
        }
        shape->DrawSubMesh(part);
        if (look.decal || look.behind)
            glDisable(GL_POLYGON_OFFSET_FILL);
        // One entry for each end of the ball's y axis, recorded and not drawn here. The positions
        // use objectToWorld because model may by now hold the coarse sphere's scale: with a radius
        // of 0.03 the pole would shrink to 0.03 * 0.03 = 0.0009.
        if (look.look == 1 && look.number > 0 && !transparentPass)
            for (float pole : {1.0f, -1.0f})
                _numbers.push_back({objectToWorld.MultiplyPoint3x4({0, 0, 0}),
                                    objectToWorld.MultiplyPoint3x4({0, pole * gpu.radius, 0}), look.number});
        drew = true;
    }
    // Counting in the opaque pass alone keeps a mesh with both kinds of material from counting
    // twice.
    if (drew && !transparentPass)
        ++_counts.meshes;
}

// Radius in pixels by the small-angle rule, size over distance times pixels per radian: a ball of
// 0.03 seen from 2 away at 935 pixels per radian comes to about 14. The floor on the distance
// avoids a division by zero with the eye at the centre.
float SceneRenderer::PixelRadius(const Matrix4x4& model, float radius) const {
    const Vector3 centre = model.MultiplyPoint3x4({0, 0, 0});
    const float world = (model.MultiplyPoint3x4({0, radius, 0}) - centre).Magnitude();
    const float distance = std::max(Vector3::Distance(centre, _eye), 1e-4f);
    return world / distance * _pixelsPerRadian;
}

void SceneRenderer::AddTriangle(std::vector<Vertex>& out, const Vector3& a, const Vector3& b,
                                const Vector3& c, const Color& ca, const Color& cb, const Color& cc) {
    out.push_back({a.x, a.y, a.z, ca.r, ca.g, ca.b, ca.a});
    out.push_back({b.x, b.y, b.z, cb.r, cb.g, cb.b, cb.a});
    out.push_back({c.x, c.y, c.z, cc.r, cc.g, cc.b, cc.a});
}

// The corners are named by x and y, so p10 is bottom right; the two triangles share the diagonal
// from p00 to p11. The material's colour multiplies the sprite's, alpha included, and the
// product's alpha picks the list.
void SceneRenderer::AddSprite(const SpriteRenderer& sprite) {
    Color color = sprite.color;
    if (const auto& materials = sprite.sharedMaterials(); !materials.empty() && materials[0])
        color = Multiply(color, materials[0]->color);
    const Matrix4x4 m = sprite.transform().localToWorldMatrix();
    const Vector3 p00 = m.MultiplyPoint3x4({-0.5f, -0.5f, 0}), p10 = m.MultiplyPoint3x4({0.5f, -0.5f, 0}),
                  p11 = m.MultiplyPoint3x4({0.5f, 0.5f, 0}), p01 = m.MultiplyPoint3x4({-0.5f, 0.5f, 0});
    auto& out = color.a < 0.999f ? _transparent : _opaque;
    AddTriangle(out, p00, p10, p11, color, color, color);
    AddTriangle(out, p00, p11, p01, color, color, color);
    ++_counts.sprites;
}

void SceneRenderer::AddImage(const Image& image) {
    const Color color = image.color;
    if (color.a <= 0)
        return;
    const Matrix4x4 m = image.transform().localToWorldMatrix();
    auto& out = color.a < 0.999f ? _transparent : _opaque;
    auto quad = [&](float x0, float y0, float x1, float y1) {
        const Vector3 a = m.MultiplyPoint3x4({x0, y0, 0}), b = m.MultiplyPoint3x4({x1, y0, 0}),
                      c = m.MultiplyPoint3x4({x1, y1, 0}), d = m.MultiplyPoint3x4({x0, y1, 0});
        AddTriangle(out, a, b, c, color, color, color);
        AddTriangle(out, a, c, d, color, color, color);
    };
    // fillAmount is a public field that can be set without SetFillAmount, so it is clamped here
    // too.
    const float amount = std::clamp(image.fillAmount, 0.0f, 1.0f);
    if (!image.filled || amount >= 1.0f) {
        quad(-0.5f, -0.5f, 0.5f, 0.5f);
        ++_counts.images;
        return;
    }
    if (amount <= 0)
        return;
    ++_counts.images;
    using Fill = Image::FillMethod;
    const int origin = image.fillOrigin;
    switch (image.fillMethod) {
    case Fill::Horizontal: // origin 0 left, 1 right
        // The strip grows from the origin's side: a fill of 0.25 covers x from -0.5 to -0.25 for
        // the left, and from 0.25 to 0.5 for the right.
        if (origin == 1)
            quad(0.5f - amount, -0.5f, 0.5f, 0.5f);
        else
            quad(-0.5f, -0.5f, -0.5f + amount, 0.5f);
        return;
    case Fill::Vertical: // origin 0 bottom, 1 top
        if (origin == 1)
            quad(-0.5f, 0.5f - amount, 0.5f, 0.5f);
        else
            quad(-0.5f, -0.5f, 0.5f, -0.5f + amount);
        return;
    default:
        break;
    }
    AddRadialFill(image, m, out, amount);
}

void SceneRenderer::AddRadialFill(const Image& image, const Matrix4x4& m, std::vector<Vertex>& out,
                                  float amount) {
    // Radial fills sweep about a pivot, from a start direction, clockwise as seen looking along +z
    // (the object's front), which is a negative angle in the x-y plane. Angles below are in degrees.
    RadialFillShape shape = RadialShapeOf(image.fillMethod, image.fillOrigin);
    const float direction = image.fillClockwise ? -1.0f : 1.0f;
    // A bottom-left quarter runs clockwise from 90 down to 0, and counter-clockwise from 90 - 90 =
    // 0 up to 90. A full circle starts in the same place either way, so it is left alone.
    if (image.fillMethod != Image::FillMethod::Radial360 && !image.fillClockwise)
        shape.start -= shape.sweep; // counter-clockwise covers the same corner or half, from its other edge
    const float total = shape.sweep * amount;
    // Steps of at most 3 degrees: a quarter of a full circle is 90 degrees in 30 steps. Each makes
    // a triangle from the pivot to two neighbouring points on the square's edge.
    const int steps = std::max(2, static_cast<int>(std::ceil(total / 3.0f)));
    const Vector3 centre = m.MultiplyPoint3x4(shape.pivot);
    Vector3 previous = m.MultiplyPoint3x4(ToSquareEdge(shape.pivot, shape.start * Mathf::Deg2Rad));
    const Color color = image.color;
    for (int i = 1; i <= steps; ++i) {
        const float angle =
            (shape.start + direction * total * static_cast<float>(i) / static_cast<float>(steps)) *
            Mathf::Deg2Rad;
        const Vector3 next = m.MultiplyPoint3x4(ToSquareEdge(shape.pivot, angle));
        AddTriangle(out, centre, previous, next, color, color, color);
        previous = next;
    }
}

// Turns the polyline into one flat quad per segment, facing the eye, with width and colour
// interpolated by distance along the whole line rather than by point index.
void SceneRenderer::AddLine(const LineRenderer& line, const Vector3& eye) {
    const auto& points = line.GetPositions();
    if (points.size() < 2)
        return;
    std::vector<Vector3> world(points);
    if (!line.useWorldSpace) {
        const Matrix4x4 m = line.transform().localToWorldMatrix();
        for (auto& p : world)
            p = m.MultiplyPoint3x4(p);
    }
    Color tint = Color::white();
    float fadeLength = 0; // the path line material fades the line out towards its _MaxLength
    if (const auto& materials = line.sharedMaterials(); !materials.empty() && materials[0]) {
        tint = materials[0]->color;
        if (materials[0]->shader == "path_line" && materials[0]->HasProperty("_MaxLength"))
            fadeLength = materials[0]->GetFloat("_MaxLength");
    }
    float total = 0;
    for (size_t i = 1; i < world.size(); ++i)
        total += Vector3::Distance(world[i - 1], world[i]);
    if (total <= 0)
        return;
    float along = 0;
    auto colorAt = [&](float distance) {
        Color c = Multiply(Lerp(line.startColor, line.endColor, distance / total), tint);
        // At the fade length the alpha factor is 1 - 0.6 = 0.4; it bottoms out at 0.2 from 4/3 of
        // that length on.
        if (fadeLength > 0)
            c.a *= std::clamp(1.0f - 0.6f * distance / fadeLength, 0.2f, 1.0f);
        return c;
    };
    for (size_t i = 1; i < world.size(); ++i) {
        const Vector3 a = world[i - 1], b = world[i];
        const float length = Vector3::Distance(a, b);
        if (length <= 1e-7f)
            continue;
        const Vector3 dir = (b - a) / length;
        // Perpendicular to both the segment and the line of sight from its middle, so the quad
        // shows its full width. Looking straight along the segment that product vanishes, and
        // world up takes the place of the sight line.
        Vector3 side = Vector3::Cross(dir, eye - (a + b) * 0.5f);
        if (side.Magnitude() < 1e-7f)
            side = Vector3::Cross(dir, Vector3::up());
        side = side.Normalized();
        // With widths 0.1 to 0.3 over a total of 2, a first segment of length 1 runs from 0.1 to
        // 0.2.
        const float wa = line.startWidth + (line.endWidth - line.startWidth) * along / total;
        const float wb = line.startWidth + (line.endWidth - line.startWidth) * (along + length) / total;
        const Color ca = colorAt(along), cb = colorAt(along + length);
        const Vector3 a0 = a - side * (wa * 0.5f), a1 = a + side * (wa * 0.5f);
        const Vector3 b0 = b - side * (wb * 0.5f), b1 = b + side * (wb * 0.5f);
        auto& out = (ca.a < 0.999f || cb.a < 0.999f) ? _transparent : _opaque;
        AddTriangle(out, a0, b0, b1, ca, cb, cb);
        AddTriangle(out, a0, b1, a1, ca, cb, ca);
        along += length;
    }
    ++_counts.lines;
}

// The caller chooses the program and sets its matrix. glBufferData replaces the buffer's whole
// contents, so the one stream buffer can serve several lists in a frame, each drawn before the
// next is loaded.
void SceneRenderer::FlushColored(const std::vector<Vertex>& vertices, unsigned mode) {
    if (vertices.empty())
        return;
    glBindVertexArray(_streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, _streamVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
}

void SceneRenderer::Draw(Runtime& runtime, const Matrix4x4& view, const Matrix4x4& projection,
                         const Vector3& eye) {
    ++_frame;
    _counts = {};
    _viewProjection = projection * view;
    _eye = eye;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Element 5 of a perspective projection is 1 / tan(half the vertical field of view): at 60
    // degrees and 1080 pixels this gives 1.732 * 540 = 935. The viewport must be set before Draw
    // is called.
    _pixelsPerRadian = projection.m[5] * static_cast<float>(viewport[3]) * 0.5f;
    _opaque.clear();
    _transparent.clear();
    _lines.clear();
    _numbers.clear();

    // Gather fills the vertex lists that DrawPasses sends, so this order matters, and the lists
    // must be empty by now or the last frame's contents would be drawn again.
    const std::vector<const MeshRenderer*> meshes = Gather(runtime, eye);
    DrawPasses(meshes, eye);
    // Meshes no longer drawn for a while give their buffers back.
    if (_frame % 600 == 0)
        std::erase_if(_meshes, [&](const auto& entry) { return entry.second->usedInFrame + 600 < _frame; });
}

// The frame's meshes to draw; sprites, images, lines and the physics world's debug lines as vertices.
std::vector<const MeshRenderer*> SceneRenderer::Gather(Runtime& runtime, const Vector3& eye) {
    std::vector<const MeshRenderer*> meshes;
    for (SceneObject* root : runtime.scene().roots()) {
        ForEachActive(*root, [&](SceneObject& object) {
            for (const auto& component : object.components()) {
                Component* c = component.get();
                if (auto* mesh = dynamic_cast<MeshRenderer*>(c)) {
                    if (mesh->enabled())
                        meshes.push_back(mesh);
                } else if (auto* sprite = dynamic_cast<SpriteRenderer*>(c)) {
                    if (sprite->enabled())
                        AddSprite(*sprite);
                } else if (auto* image = dynamic_cast<Image*>(c)) {
                    if (image->enabled())
                        AddImage(*image);
                } else if (auto* line = dynamic_cast<LineRenderer*>(c)) {
                    if (line->enabled())
                        AddLine(*line, eye);
                }
            }
        });
    }
    // Debug lines are picked by the runtime's time and stored as two vertices each, as GL_LINES
    // expects; without a physics world there are none.
    if (const PhysicsWorld* world = PhysicsWorld::Of(runtime)) {
        for (const DebugLines::Line& l : world->debugLines().Visible(runtime.time().time)) {
            _lines.push_back({l.start.x, l.start.y, l.start.z, l.color.r, l.color.g, l.color.b, l.color.a});
            _lines.push_back({l.end.x, l.end.y, l.end.z, l.color.r, l.color.g, l.color.b, l.color.a});
            ++_counts.debugLines;
        }
    }
    return meshes;
}

void SceneRenderer::DrawPasses(const std::vector<const MeshRenderer*>& meshes, const Vector3& eye) {
    glClearColor(background.r, background.g, background.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a later draw at the very same depth through, which a strict test would
    // reject.
    glDepthFunc(GL_LEQUAL);
    // Sprites, images and line quads are flat and may be seen from behind, so both faces are
    // drawn.
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const Vector3 light = lightDirection.Normalized();
    glUseProgram(_litProgram);
    glUniformMatrix4fv(_lit.viewProjection, 1, GL_FALSE, _viewProjection.m.data());
    glUniform3f(_lit.light, light.x, light.y, light.z);
    glUniform3f(_lit.eye, eye.x, eye.y, eye.z);
    glDepthMask(GL_TRUE);
    // Nearest first: what lies behind fails the depth test before its pixels are shaded, which is most of
    // the cost with a software renderer (the room's walls and floor behind the table).
    std::vector<std::pair<float, const MeshRenderer*>> nearFirst;
    nearFirst.reserve(meshes.size());
    for (const MeshRenderer* mesh : meshes)
        nearFirst.emplace_back(mesh->bounds().SqrDistance(eye), mesh);
    std::sort(nearFirst.begin(), nearFirst.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, mesh] : nearFirst)
        DrawMesh(*mesh, false);

    // Uniforms belong to their program, so the lit values set above are still in place when the
    // lit program returns for the see-through meshes.
    glUseProgram(_colorProgram);
    glUniformMatrix4fv(_colorViewProjection, 1, GL_FALSE, _viewProjection.m.data());
    FlushColored(_opaque, GL_TRIANGLES);
    FlushColored(_lines, GL_LINES);

    // See-through last, without writing depth, so they never hide each other.
    glDepthMask(GL_FALSE);
    glUseProgram(_litProgram);
    for (const MeshRenderer* mesh : meshes)
        DrawMesh(*mesh, true);
    glUseProgram(_colorProgram);
    FlushColored(_transparent, GL_TRIANGLES);
    // Depth writes go back on because glClear obeys the depth mask: left off, the next frame's
    // depth clear would do nothing.
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
}

// A parent is visited before its children, and an inactive object ends the walk for its whole
// subtree.
void SceneRenderer::ForEachActive(SceneObject& object, const std::function<void(SceneObject&)>& visit) {
    if (!object.activeSelf())
        return;
    visit(object);
    for (size_t i = 0; i < object.childCount(); ++i)
        ForEachActive(object.GetChild(i), visit);
}

} // namespace Engine
