/*
 * Ties its object's active state to the headset being worn, for linked headsets only. OnCreate
 * tests the headset type once and adds one listener for each of the two events; OnDestroy removes
 * them by their stored ids.
 */
#include "headset/DisableIfQuestLinkActive.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/xr/headset/XRHeadset.h"

void DisableIfQuestLinkActive::Describe(Engine::TypeBuilder<DisableIfQuestLinkActive>& t) {
    t.Name("DisableIfQuestLinkActive");
}

void DisableIfQuestLinkActive::OnCreate() {
    Engine::XRHeadset& headset = Engine::XRHeadset::Of(runtime());
    if (!IsLinkType(headset.headsetType()))
        return;
    // The headset outlives the scene's behaviours; a handle keeps a late event off a destroyed one.
    Engine::Ref<DisableIfQuestLinkActive> self(this);
    // These listeners are not dropped on disabling: the mounted callback deactivates this
    // behaviour's own object, and the unmounted one must still arrive to activate it again.
    _mountedListener = headset.mounted.AddListener([self] {
        if (DisableIfQuestLinkActive* me = self.Get()) {
            Engine::Log::Info("HMD mounted, disabling simulator");
            me->sceneObject().SetActive(false);
        }
    });
    _unmountedListener = headset.unmounted.AddListener([self] {
        if (DisableIfQuestLinkActive* me = self.Get()) {
            Engine::Log::Info("HMD unmounted, enabling simulator");
            me->sceneObject().SetActive(true);
        }
    });
}

void DisableIfQuestLinkActive::OnDestroy() {
    // The lookup may give null, in which case there is nothing to unsubscribe from. For a headset
    // outside the link types both ids are still 0 here.
    if (Engine::XRHeadset* headset = Engine::XRHeadset::Find(runtime())) {
        headset->mounted.RemoveListener(_mountedListener);
        headset->unmounted.RemoveListener(_unmountedListener);
    }
}
