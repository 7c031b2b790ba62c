#pragma once

#include "engine/core/objects/SceneObject.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeInfo.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class Runtime;

// Builds object trees from the scene format (README: "Scene files") into a runtime's scene. Every build is
// checked completely before anything joins the live scene: a bad file adds nothing, and the LoadError names
// the file, the JSON pointer and what was expected.
class SceneLoader {
public:
    // A scene file: {"name": "...", "objects": [object, ...]}. Returns the new roots.
    static std::vector<SceneObject*> LoadScene(Runtime& runtime, const std::filesystem::path& file);
    static std::vector<SceneObject*> LoadSceneJson(Runtime& runtime, const Json& scene,
                                                   const std::string& displayName);

    // Copies a template (or a live object tree). References that point inside the copied tree point to the
    // copy; others are kept. OnCreate (and OnEnable when active) run during the call, OnStart before the
    // copy's first frame. The copy keeps the original's name. It joins `runtime`'s scene; without one, the
    // parent's, else the runtime active on this thread (asserts between frames: pass the runtime).
    static SceneObject& Instantiate(Runtime& runtime, const Template& original,
                                    SceneObject* parent = nullptr);
    static SceneObject& Instantiate(Runtime& runtime, const Template& original, const Vector3& position,
                                    const Quaternion& rotation, SceneObject* parent = nullptr);
    static SceneObject& Instantiate(const Template& original, SceneObject* parent = nullptr);
    static SceneObject& Instantiate(const Template& original, const Vector3& position,
                                    const Quaternion& rotation, SceneObject* parent = nullptr);
    // A copy of a live tree joins the original's scene.
    static SceneObject& Instantiate(SceneObject& original, SceneObject* parent = nullptr);

    // Builds a template's tree without adding it anywhere: the check a template gets when it is loaded.
    static void Validate(Runtime& runtime, const Template& original);

    // The tree in the scene format; ids are assigned in hierarchy order.
    static Json Serialize(const SceneObject& root);
    // The same, keeping the context: assets made at run time are listed in ctx.liveAssets.
    static Json Serialize(const SceneObject& root, SaveContext& ctx);

    struct Build; // the state of one build (internal)

private:
    // Builds the object at `build.path` (its JSON pointer, one buffer for the whole tree: each level appends
    // its token on the way down and takes it off on the way up, so memory stays linear in the depth).
    static std::unique_ptr<SceneObject> BuildTree(Runtime& runtime, const Json& object, Build& build,
                                                  SceneObject* parent);
    static void FinishBuild(Build& build);
    // One checked tree, not yet in the scene. liveAssets non-null: a copy of live objects.
    static std::unique_ptr<SceneObject> BuildOne(Runtime& runtime, const Json& tree,
                                                 const std::string& displayName,
                                                 const std::vector<std::shared_ptr<Asset>>* liveAssets);
    static SceneObject& Commit(Runtime& runtime, std::unique_ptr<SceneObject> root, SceneObject* parent);
    static Json SerializeObject(const SceneObject& object, SaveContext& ctx);
};

SceneObject& Instantiate(const Template& original, SceneObject* parent = nullptr);
SceneObject& Instantiate(const Template& original, const Vector3& position, const Quaternion& rotation,
                         SceneObject* parent = nullptr);
SceneObject& Instantiate(SceneObject& original, SceneObject* parent = nullptr);

} // namespace Engine
