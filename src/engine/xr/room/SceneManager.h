#pragma once

#include "engine/core/files/Template.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/room/RoomModel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

class Scene;

// The tag that anchors with `label` get (the first of an anchor's labels with an entry decides).
struct LabelTag {
    std::string label;
    std::string tag;

    static void Describe(TypeBuilder<LabelTag>& t);
};

// Stands in for the headset's scene manager: takes the room model (a room file) and creates one scene object
// per anchor from the scene's anchor templates, `anchorsPerFrame` anchors a frame from the first frame on,
// as a headset reports them. Each anchor object carries SceneAnchor, SemanticClassification and, as the
// room says, Plane and Volume; `labelTags` gives it its tag. Once every anchor is there, and when
// `roomCollider` is on, one more object "GlobalMesh" tagged "SceneAnchor" holds a static mesh collider made
// of every plane's rectangle and every volume's box: the room as the physics sees it.
//
// The room comes from LoadRoom/SetRoom before the first frame (the app's --room), else from `roomFile`, an
// asset path, when the first frame starts. Main thread only.
class SceneManager : public Behaviour {
public:
    std::string roomFile;
    std::shared_ptr<Template> planePrefab;  // for anchors with a plane, and for anchors with neither
    std::shared_ptr<Template> volumePrefab; // for anchors with a volume (and no plane)
    std::vector<LabelTag> labelTags;
    int anchorsPerFrame = 1;
    bool roomCollider = true;

    // Throws LoadError for a bad file. Only before the anchors start to appear.
    void LoadRoom(const std::filesystem::path& file);
    void SetRoom(RoomModel room);
    const std::optional<RoomModel>& room() const { return _room; }

    // The anchor objects made so far, in room-file order (destroyed ones test false).
    const std::vector<Ref<SceneObject>>& anchorObjects() const { return _anchors; }
    bool allAnchorsCreated() const { return _room && _next >= _room->anchors.size(); }

    // The headset's list of known labels, in its fixed order.
    static const std::vector<std::string>& KnownLabels() { return RoomModel::KnownLabels(); }
    // Whether the scene has one (the first found, active or not).
    static SceneManager* Find(const Scene& scene);

    void OnStart() override;
    void OnUpdate() override;

    static void Describe(TypeBuilder<SceneManager>& t);

private:
    SceneObject& CreateAnchor(const RoomAnchor& anchor);
    void CreateRoomCollider();

    std::optional<RoomModel> _room;
    std::string _roomName;
    size_t _next = 0;
    bool _colliderMade = false;
    std::vector<Ref<SceneObject>> _anchors;
};

} // namespace Engine
