/*
 * Gives the room placement tests their common ground: tolerant comparisons for positions and
 * rotations, and a fixture that builds room anchors and rendered boxes in the runtime's scene.
 * Tests create objects with the builders, add the tags that the code under test searches for, run
 * frames and then compare transforms or read the log through Errors and Warnings. The builders set
 * no tags themselves.
 */
#pragma once

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/xr/room/Plane.h"
#include "engine/xr/room/SceneAnchor.h"
#include "engine/xr/room/SceneManager.h"
#include "engine/xr/room/SemanticClassification.h"
#include "engine/xr/room/Volume.h"
#include "room_placement/RoomPlacementTypes.h"
#include "support/RuntimeFixture.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace RoomPlacementTest {

// Compares the straight-line distance, not each coordinate, and accepts a distance equal to the
// tolerance. A NaN coordinate fails, because the comparison is then false.
inline ::testing::AssertionResult Near(Engine::Vector3 actual, Engine::Vector3 expected,
                                       float tolerance = 1e-4f) {
    if (Engine::Vector3::Distance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << fmt::format("({:.5f}, {:.5f}, {:.5f}) is not within {} of ({:.5f}, "
                          "{:.5f}, {:.5f})",
                          actual.x, actual.y, actual.z, tolerance, expected.x, expected.y, expected.z);
}

// A quaternion and its negation are the same rotation, hence the absolute value. For unit
// quaternions the dot product is the cosine of half the angle between them, so 1 - 1e-5 allows
// about half a degree.
inline ::testing::AssertionResult SameRotation(Engine::Quaternion actual, Engine::Quaternion expected) {
    if (std::abs(Engine::Quaternion::Dot(actual, expected)) > 1 - 1e-5f)
        return ::testing::AssertionSuccess();
    Engine::Vector3 a = actual.eulerAngles(), e = expected.eulerAngles();
    return ::testing::AssertionFailure()
           << fmt::format("Euler ({:.3f}, {:.3f}, {:.3f}) is not ({:.3f}, {:.3f}, {:.3f})", a.x, a.y, a.z,
                          e.x, e.y, e.z);
}

// A room-placement scene on a manual clock: builders for anchors as the scene manager makes them.
class RoomPlacementFixture : public Testing::RuntimeFixture {
protected:
    // Registering in the base constructor gets it done before the constructor bodies of derived
    // fixtures, which may already add room placement components.
    RoomPlacementFixture() { Lumora::RegisterRoomPlacementTypes(); }

    // An anchor object with its labels and, when the sizes are given, a plane (width, height) or a volume.
    Engine::SceneObject& Anchor(const std::string& name, std::vector<std::string> labels,
                                Engine::Vector3 position, Engine::Quaternion rotation,
                                const std::vector<float>& plane = {}, const std::vector<float>& volume = {}) {
        Engine::SceneObject& o = scene().CreateObject(name);
        o.transform().SetPositionAndRotation(position, rotation);
        // The name doubles as the uuid, so anchors that must be told apart by uuid need different
        // names.
        o.AddComponent<Engine::SceneAnchor>().uuid = name;
        o.AddComponent<Engine::SemanticClassification>().labels = std::move(labels);
        // A list of any other length adds no plane and raises no error; the same goes for a volume
        // without exactly three sizes.
        if (plane.size() == 2) {
            auto& p = o.AddComponent<Engine::Plane>();
            p.width = plane[0];
            p.height = plane[1];
        }
        if (volume.size() == 3) {
            auto& v = o.AddComponent<Engine::Volume>();
            v.width = volume[0];
            v.height = volume[1];
            v.depth = volume[2];
        }
        return o;
    }

    // A renderer of an axis-aligned box of `size` centred at `center` (world, for an object at the root).
    Engine::SceneObject& RenderedBox(const std::string& name, Engine::Vector3 center, Engine::Vector3 size,
                                     Engine::SceneObject* parent = nullptr) {
        Engine::SceneObject& o = scene().CreateObject(name, parent);
        o.transform().SetPosition(center);
        // The size works as a scale because the box mesh is 1 m wide and centred: at x = 2 with
        // size 1 it reaches 2.5. The scale is local, so a scaled parent enlarges the box too.
        o.transform().SetLocalScale(size);
        o.AddComponent<Engine::MeshFilter>().sharedMesh =
            runtime.assets().Load<Engine::Mesh>("meshes/room/box.json");
        o.AddComponent<Engine::MeshRenderer>();
        return o;
    }

    std::shared_ptr<Engine::Template> Template(const std::string& path) {
        return runtime.assets().LoadTemplate(path);
    }

    std::vector<std::string> Errors() const { return log.Messages(Engine::LogLevel::Error); }
    // Tests that expect exactly one entry also fail on an unrelated warning.
    std::vector<std::string> Warnings() const { return log.Messages(Engine::LogLevel::Warning); }
};

} // namespace RoomPlacementTest
