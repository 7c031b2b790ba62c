/*
 * Turns a room model into scene objects over a number of frames. The model arrives through
 * LoadRoom or SetRoom, or OnStart reads it from roomFile. OnUpdate then walks the anchors with
 * _next as its cursor, hands each one to CreateAnchor and keeps a Ref to the result. When the
 * cursor has reached the end, CreateRoomCollider builds one mesh from the model's own numbers, not
 * from the created objects. Without a model, OnUpdate returns at once.
 */
#include "engine/xr/room/SceneManager.h"

#include "engine/base/SafeText.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/MeshCollider.h"
#include "engine/render/Mesh.h"
#include "engine/xr/room/Plane.h"
#include "engine/xr/room/SceneAnchor.h"
#include "engine/xr/room/SemanticClassification.h"
#include "engine/xr/room/Volume.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cmath>

namespace Engine {

namespace {

// To the millimetre, without float noise.
std::string Metres(float v) {
    // Values that would round to zero become zero first: -0.0002 would otherwise print as
    // "-0.000".
    return fmt::format("{:.3f}", std::abs(v) < 0.0005f ? 0.0f : v);
}

std::string DescribeAnchor(const RoomAnchor& a) {
    std::string labels;
    for (auto& l : a.labels)
        labels += (labels.empty() ? "" : " ") + l;
    std::string text = fmt::format("\"{0}\" ({1}) at ({2}, {3}, {4}) m", SafeText::ForLog(a.id), labels,
                                   Metres(a.position.x), Metres(a.position.y), Metres(a.position.z));
    if (a.plane)
        text += fmt::format(", plane {0} x {1} m", Metres(a.plane->width), Metres(a.plane->height));
    if (a.volume)
        text += fmt::format(", volume {0} x {1} x {2} m", Metres(a.volume->width), Metres(a.volume->height),
                            Metres(a.volume->depth));
    return text;
}

} // namespace

void LabelTag::Describe(TypeBuilder<LabelTag>& t) {
    t.Name("Engine.LabelTag");
    t.Field("label", &LabelTag::label);
    t.Field("tag", &LabelTag::tag);
}

void SceneManager::Describe(TypeBuilder<SceneManager>& t) {
    t.Name("Engine.SceneManager");
    t.Field("roomFile", &SceneManager::roomFile);
    t.Field("planePrefab", &SceneManager::planePrefab);
    t.Field("volumePrefab", &SceneManager::volumePrefab);
    t.Field("labelTags", &SceneManager::labelTags);
    // A value below 1 would keep the loop in OnUpdate from making any anchor, so a room with
    // anchors would never be complete.
    t.Field("anchorsPerFrame", &SceneManager::anchorsPerFrame, Range(1, 1000));
    t.Field("roomCollider", &SceneManager::roomCollider);
}

SceneManager* SceneManager::Find(const Scene& scene) {
    return scene.FindObjectOfType<SceneManager>(true);
}

void SceneManager::LoadRoom(const std::filesystem::path& file) {
    // SetRoom writes its generic name into _roomName, so the path has to be stored after it. When
    // Load throws, neither the room nor the name has changed.
    SetRoom(RoomModel::Load(file));
    _roomName = file.string();
}

void SceneManager::SetRoom(RoomModel room) {
    // _next counts the anchors already made. A new room after that would leave the cursor and
    // _anchors belonging to the old list.
    ENGINE_ASSERT(_next == 0, "SceneManager: the room is given before its anchors start to appear");
    _room = std::move(room);
    _roomName = "the room";
}

void SceneManager::OnStart() {
    if (_room || roomFile.empty())
        return;
    // A LoadError is logged here and the scene runs on with _room unset, whereas LoadRoom lets the
    // same error reach its caller.
    try {
        std::filesystem::path file = runtime().assets().Resolve(roomFile);
        _room = RoomModel::Load(file, roomFile);
        _roomName = roomFile;
    } catch (const LoadError& e) {
        Log::Error("SceneManager: {0}; the room stays empty", e.what());
    }
}

void SceneManager::OnUpdate() {
    if (!_room)
        return;
    // The cursor is 0 only until the first anchor is made, so the count is logged as creation
    // begins; an empty room logs nothing.
    if (_next == 0 && !_room->anchors.empty())
        Log::Info("SceneManager: {0}: {1} anchors", _roomName, _room->anchors.size());
    // i restarts on each update while _next carries on: 10 anchors at 4 a frame appear as 4, 4 and
    // 2.
    for (int i = 0; i < anchorsPerFrame && _next < _room->anchors.size(); ++i, ++_next)
        _anchors.push_back(Ref<SceneObject>(CreateAnchor(_room->anchors[_next])));
    // allAnchorsCreated stays true once reached, so the flag is what limits the collider to one.
    // It is set before the call, so a room without any shapes is not gone through again on later
    // updates. Switching roomCollider on late still builds the collider.
    if (allAnchorsCreated() && roomCollider && !_colliderMade) {
        _colliderMade = true;
        CreateRoomCollider();
    }
}

SceneObject& SceneManager::CreateAnchor(const RoomAnchor& a) {
    // An anchor with both a plane and a volume takes the plane template. If the preferred template
    // is unset the other one stands in, and with neither set a bare object is created at the
    // anchor's pose.
    std::shared_ptr<Template> prefab = a.volume && !a.plane ? volumePrefab : planePrefab;
    if (!prefab)
        prefab = planePrefab ? planePrefab : volumePrefab;
    Scene& s = sceneObject().scene();
    SceneObject* o = nullptr;
    if (prefab) {
        o = &SceneLoader::Instantiate(runtime(), *prefab, a.position, a.rotation);
    } else {
        o = &s.CreateObject("Anchor");
        o->transform().SetPositionAndRotation(a.position, a.rotation);
    }
    // Needs at least one label, as front() has no meaning on an empty list. Slashes become
    // underscores in the name only: label "TABLE" and id "a/b" give "TABLE_a_b", while uuid keeps
    // "a/b".
    std::string name = a.labels.front() + "_" + a.id;
    std::replace(name.begin(), name.end(), '/', '_');
    o->SetName(std::move(name));
    // The outer loop runs over the anchor's labels, so their order decides, not the order of
    // labelTags: with labels A, B and entries for B, then A, the object gets A's tag. Without a
    // match SetTag is not called and the object keeps the tag it came with.
    for (const std::string& label : a.labels) {
        auto it = std::find_if(labelTags.begin(), labelTags.end(),
                               [&](const LabelTag& t) { return t.label == label; });
        if (it != labelTags.end()) {
            o->SetTag(it->tag);
            break;
        }
    }

    // A template may already carry these components. They are then reused, so settings the room
    // does not supply, such as Volume's child switches, keep the template's values.
    auto& anchor =
        o->GetComponent<SceneAnchor>() ? *o->GetComponent<SceneAnchor>() : o->AddComponent<SceneAnchor>();
    anchor.uuid = a.id;
    auto& classification = o->GetComponent<SemanticClassification>()
                               ? *o->GetComponent<SemanticClassification>()
                               : o->AddComponent<SemanticClassification>();
    classification.labels = a.labels;
    // For an anchor without a plane, a Plane that came with the template is left as it is; the
    // same goes for the volume below.
    if (a.plane) {
        Plane& plane = o->GetComponent<Plane>() ? *o->GetComponent<Plane>() : o->AddComponent<Plane>();
        plane.width = a.plane->width;
        plane.height = a.plane->height;
        plane.offset = a.plane->offset;
    }
    if (a.volume) {
        Volume& volume = o->GetComponent<Volume>() ? *o->GetComponent<Volume>() : o->AddComponent<Volume>();
        volume.width = a.volume->width;
        volume.height = a.volume->height;
        volume.depth = a.volume->depth;
        volume.offset = a.volume->offset;
    }
    Log::Info("SceneManager: anchor {0}, tag {1}", DescribeAnchor(a), o->tag());
    return *o;
}

// Gathers every rectangle and box into one vertex and index list. The corners are computed in
// world space from the anchor poses, and the new object is given no pose of its own.
void SceneManager::CreateRoomCollider() {
    std::vector<Vector3> vertices;
    std::vector<int> indices;
    // Splits a quad into the triangles a-b-c and a-c-d, so the corners must be passed in order
    // around its edge; a crossed order would not cover the rectangle.
    auto quad = [&](int a, int b, int c, int d) { indices.insert(indices.end(), {a, b, c, a, c, d}); };
    for (const RoomAnchor& a : _room->anchors) {
        auto world = [&](Vector3 local) { return a.position + a.rotation * local; };
        if (a.plane) {
            // Indices refer to the shared vertex list, so each shape notes where its own corners
            // start: after one plane, the next shape has base 4.
            int base = static_cast<int>(vertices.size());
            float w = a.plane->width * 0.5f, h = a.plane->height * 0.5f;
            Vector2 c = a.plane->offset;
            // Half extents around the offset: width 2 with offset x 1 gives corners at local x 0
            // and 2. The four go around the edge, as quad needs.
            for (Vector3 corner :
                 {Vector3{-w, -h, 0}, Vector3{w, -h, 0}, Vector3{w, h, 0}, Vector3{-w, h, 0}})
                vertices.push_back(world(corner + Vector3{c.x, c.y, 0}));
            quad(base, base + 1, base + 2, base + 3);
        }
        if (a.volume) {
            int base = static_cast<int>(vertices.size());
            Vector3 e = Vector3{a.volume->width, a.volume->height, a.volume->depth} * 0.5f;
            // Bits 0, 1 and 2 of i pick the sign on x, y and z: i = 5 (binary 101) is the corner
            // +x, -y, +z. The face lists below depend on this numbering.
            for (int i = 0; i < 8; ++i)
                vertices.push_back(world(
                    a.volume->offset + Vector3{i & 1 ? e.x : -e.x, i & 2 ? e.y : -e.y, i & 4 ? e.z : -e.z}));
            // All six faces turn the same way: the cross product of a face's first two edges
            // points into the box, for example x cross y = +z on the -z face. Reordering the
            // corners of one face could flip it against the others.
            quad(base + 0, base + 1, base + 3, base + 2); // -z
            quad(base + 4, base + 6, base + 7, base + 5); // +z
            quad(base + 0, base + 4, base + 5, base + 1); // -y
            quad(base + 2, base + 3, base + 7, base + 6); // +y
            quad(base + 0, base + 2, base + 6, base + 4); // -x
            quad(base + 1, base + 5, base + 7, base + 3); // +x
        }
    }
    // No anchor has a plane or a volume, so no "GlobalMesh" object is created.
    if (indices.empty())
        return;
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "GlobalMesh";
    // Vertices go in before the indices that refer to them, and the bounds are computed after
    // both.
    mesh->SetVertices(std::move(vertices));
    mesh->SetSubMeshCount(1);
    mesh->SetIndices(0, std::move(indices));
    mesh->RecalculateBounds();
    SceneObject& o = sceneObject().scene().CreateObject("GlobalMesh");
    o.SetTag("SceneAnchor");
    o.AddComponent<MeshCollider>().sharedMesh = std::move(mesh);
}

} // namespace Engine
