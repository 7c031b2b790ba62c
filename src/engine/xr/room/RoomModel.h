#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// One anchor of a room file: world pose, labels, and an optional rectangle and box (see RoomAnchor fields).
struct RoomAnchor {
    struct PlaneData {
        float width = 0;  // along the anchor's local x, metres
        float height = 0; // along its local y
        Vector2 offset{}; // centre of the rectangle in the anchor's x-y plane
    };
    struct VolumeData {
        float width = 0;  // local x
        float height = 0; // local y
        float depth = 0;  // local z
        Vector3 offset{}; // centre of the box in the anchor's space
    };

    std::string id;
    std::vector<std::string> labels;
    Vector3 position{};
    Quaternion rotation = Quaternion::identity();
    std::optional<PlaneData> plane;
    std::optional<VolumeData> volume;
};

// The headset's model of the room, read from a room file when there is no headset (README: "Room files").
// Every field is checked on load: a bad file throws LoadError naming the file, the anchor and the field.
// Read like every other file: a regular file of at most AssetDatabase::MaxFileBytes.
class RoomModel {
public:
    std::vector<RoomAnchor> anchors;

    static RoomModel Load(const std::filesystem::path& file);
    static RoomModel Load(const std::filesystem::path& file, const std::string& displayName);
    static RoomModel FromJson(const nlohmann::json& root, const std::string& displayName);

    // The labels a room file may carry, in a fixed order (the scene editor stores positions in it).
    static const std::vector<std::string>& KnownLabels();
    // Position in KnownLabels, or -1.
    static int LabelIndex(std::string_view label);
};

} // namespace Engine
