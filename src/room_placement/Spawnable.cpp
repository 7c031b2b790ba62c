#include "room_placement/Spawnable.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/xr/room/SceneManager.h"

#include <algorithm>

namespace SceneAnchorSpawner {

void Spawnable::Describe(Engine::TypeBuilder<Spawnable>& t) {
    t.Name("SceneAnchorSpawner.Spawnable");
    t.Field("ResizablePrefab", &Spawnable::ResizablePrefab);
    t.Field("ClassificationLabel", &Spawnable::ClassificationLabel);
    t.Field("_editorClassificationIndex", &Spawnable::_editorClassificationIndex);
    t.Check(&Spawnable::CheckFields);
}

void Spawnable::CheckFields(Engine::LoadContext&, const std::string&) const {
    // The registry's hook after a record's fields are read. It runs on the loader's own fresh record, which
    // is not const, so the index may be refreshed here.
    const_cast<Spawnable*>(this)->OnAfterDeserialize();
}

void Spawnable::OnAfterDeserialize() {
    if (ClassificationLabel.empty()) {
        _editorClassificationIndex = 0;
        return;
    }
    const auto& labels = Engine::SceneManager::KnownLabels();
    auto it = std::find(labels.begin(), labels.end(), ClassificationLabel);
    _editorClassificationIndex = it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
    if (_editorClassificationIndex == -1)
        Engine::Log::Error(
            "[Spawnable] OnAfterDeserialize() {0} not found. The classification list of the scene "
            "manager has likely changed.",
            ClassificationLabel);
}

} // namespace SceneAnchorSpawner
