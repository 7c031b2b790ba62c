/*
 * Builds the shared table on the server from a reference layout and rebuilds it on reset. Network
 * spawn creates the table and the reset button; a reset, raised through the GameManager's event or
 * by a client's call, ends in ResetTable, which clears the old holders and runs SpawnTable again.
 * The holder's TableHolder list links the two: SpawnTable records there what it made, and
 * ResetTable removes what it finds there. The reset button is not rebuilt.
 */
#include "shared_session/SceneBuilder.h"

#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkObject.h"
#include "shared_session/GameManager.h"
#include "shared_session/SessionState.h"
#include "shared_session/TableHolder.h"

#include <algorithm>

void SceneBuilder::Describe(Engine::TypeBuilder<SceneBuilder>& t) {
    t.Name("SceneBuilder");
    t.Field("tableReference", &SceneBuilder::tableReference);
    t.Field("tableParts", &SceneBuilder::tableParts);
    t.Field("tableHolder", &SceneBuilder::tableHolder);
    t.Field("resetButton", &SceneBuilder::resetButton);
    t.Method("Reset", &SceneBuilder::Reset);
}

SceneBuilder::SceneBuilder() {
    // A reset rebuilds the table (a few ms): a client's repeated calls wait out the manager's cooldown.
    RegisterServerRpc<>(ResetServerRpcId, "ResetServerRpc", Engine::ServerRpcOptions{.expensive = true},
                        [this](const Engine::ServerRpcParams&) { ResetTable(); });
}

// The session state holds the one active builder. A second one destroys itself and returns before
// it adds a listener, so a reset is not handled twice.
void SceneBuilder::OnCreate() {
    SessionState& state = SessionState::Of(runtime());
    if (state.sceneBuilder && state.sceneBuilder.Get() != this) {
        Engine::Destroy(*this);
        return;
    }
    state.sceneBuilder = Engine::Ref<SceneBuilder>(this);
    // A builder that is gone no longer answers resets.
    GameManager::OnReset(runtime()).AddListener([self = Engine::Ref<SceneBuilder>(this)] {
        if (self)
            self->Reset();
    });
}

void SceneBuilder::OnNetworkSpawn() {
    if (!IsServer())
        return;
    SpawnTable();
    SpawnResetButton();
}

// Runs on whichever peer raised the event; a peer that is not the server only forwards the
// request, and the table is rebuilt there.
void SceneBuilder::Reset() {
    if (IsServer())
        ResetTable();
    else
        SendServerRpc(ResetServerRpcId);
}

namespace {

// Returns the copy's NetworkObject. The copy is destroyed before the throw, so a template without
// one leaves no stray object in the scene.
Engine::NetworkObject& RequireNetworkObject(Engine::SceneObject& copy, const char* field) {
    auto* n = copy.GetComponent<Engine::NetworkObject>();
    if (!n) {
        Engine::Destroy(copy);
        throw Engine::MissingComponentError(std::string("SceneBuilder: the ") + field + " template '" +
                                            copy.name() + "' has no NetworkObject on its root; add one");
    }
    return *n;
}

} // namespace

// The holder is spawned first because the networked parts are parented to it. Without a
// tableReference the layout is empty and the result is a holder with no parts.
void SceneBuilder::SpawnTable() {
    if (!IsServer())
        return;
    Engine::Runtime& rt = runtime();
    if (!tableHolder)
        throw Engine::ArgumentNullError("SceneBuilder: no tableHolder template set");
    Engine::SceneObject& holderObject = Engine::SceneLoader::Instantiate(rt, *tableHolder);
    Engine::NetworkObject& holder = RequireNetworkObject(holderObject, "tableHolder");
    holder.Spawn(false);

    std::vector<Engine::Ref<Engine::SceneObject>> made;
    // Hands the list of copies to the holder. It is called on both ways out of the loop below, the
    // normal end and the missing-template error.
    auto keep = [&] {
        if (auto* h = holderObject.GetComponent<TableHolder>())
            h->heldObjects = made;
    };
    std::vector<Engine::SceneObject*> layout;
    if (tableReference)
        layout = tableReference->children();
    for (Engine::SceneObject* child : layout) {
        // Parts are matched by exact name: a reference child named "Ball" takes the first non-null
        // template named "Ball", and several children may share one template.
        auto part = std::find_if(tableParts.begin(), tableParts.end(),
                                 [&](const auto& t) { return t && t->name() == child->name(); });
        if (part == tableParts.end()) {
            keep(); // what was made so far is still removed by the next reset
            throw Engine::ArgumentError("SceneBuilder: no table part named '" + child->name() +
                                        "' for the reference child '" + child->Path() +
                                        "'; add a template of that name to tableParts");
        }
        Engine::SceneObject& copy = Engine::SceneLoader::Instantiate(
            rt, **part, child->transform().position(), child->transform().rotation());
        // Recorded before the network steps, so a part without a NetworkObject is listed too; such
        // a part is not parented to the holder, and a reset reaches it only through this list.
        made.emplace_back(&copy);
        copy.transform().SetLocalScale(child->transform().localScale());
        if (auto* n = copy.GetComponent<Engine::NetworkObject>()) {
            n->Spawn(false);
            n->TrySetParent(&holder, false);
        }
    }
    keep();
    Engine::Log::Info("SceneBuilder: table {0} spawned with {1} parts", holder.NetworkObjectId(),
                      made.size());
}

void SceneBuilder::SpawnResetButton() {
    if (!IsServer())
        return;
    if (!resetButton)
        throw Engine::ArgumentNullError("SceneBuilder: no resetButton template set");
    Engine::SceneObject& copy = Engine::SceneLoader::Instantiate(runtime(), *resetButton);
    RequireNetworkObject(copy, "resetButton").Spawn(false);
}

void SceneBuilder::ResetTable() {
    // Resets asked for within one frame (several clients, or the host and a client) are one reset: the
    // table built by the first is already the fresh one.
    uint64_t frame = runtime().time().frameCount;
    // With two requests in frame 500, the first stores 500 and rebuilds, and the second returns
    // here; a request in frame 501 rebuilds again.
    if (_resetFrame == frame)
        return;
    _resetFrame = frame;
    Engine::Scene& scene = sceneObject().scene();
    for (Engine::SceneObject* holder : scene.FindObjectsWithTag("TableHolder")) {
        // A holder already marked for destruction can still turn up in the search until the frame
        // ends.
        if (holder->IsDestroyRequested())
            continue;
        // Destruction waits for the end of the frame, but the new table is built now: the old one leaves
        // at once, or this frame's physics steps would push the new balls out of the old ones.
        for (Engine::SceneObject* child : holder->children())
            for (auto* n : child->GetComponentsInChildren<Engine::NetworkObject>(true))
                Engine::Destroy(n->sceneObject());
        if (auto* h = holder->GetComponent<TableHolder>())
            for (auto& held : h->heldObjects)
                if (held) {
                    // Switching off takes effect now, while Destroy only marks the object for
                    // removal; the holder gets the same treatment below.
                    held->SetActive(false);
                    Engine::Destroy(*held);
                }
        holder->SetActive(false);
        Engine::Destroy(*holder);
    }
    // Runs after the loop so that the tag search above cannot pick up the new holder and destroy
    // it.
    SpawnTable();
}
