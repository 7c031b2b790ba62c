#pragma once

#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <memory>
#include <string>

namespace SceneAnchorSpawner {

// One entry of AnchorSpawner's list: anchors carrying `ClassificationLabel` get `ResizablePrefab` (a
// template whose root has a SimpleResizable).
struct Spawnable {
    std::shared_ptr<Engine::Template> ResizablePrefab;
    std::string ClassificationLabel;
    // The label's position in the scene manager's list of known labels, kept for the scene editor.
    int _editorClassificationIndex = 0;

    void OnBeforeSerialize() {}
    // Called once the record's fields are read: refreshes the index and reports a label the headset does
    // not know (the record still matches by the label's text).
    void OnAfterDeserialize();

    static void Describe(Engine::TypeBuilder<Spawnable>& t);
    void CheckFields(Engine::LoadContext& ctx, const std::string& fieldsPointer) const;
};

} // namespace SceneAnchorSpawner
