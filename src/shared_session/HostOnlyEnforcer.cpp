/*
 * Disables the subjects at creation and enables them in OnNetworkSpawn when this peer is the host,
 * skipping null entries in the list both times.
 */
#include "shared_session/HostOnlyEnforcer.h"

#include "engine/core/reflection/FieldCodec.h"

void HostOnlyEnforcer::Describe(Engine::TypeBuilder<HostOnlyEnforcer>& t) {
    t.Name("HostOnlyEnforcer");
    t.Field("subjects", &HostOnlyEnforcer::subjects);
}

void HostOnlyEnforcer::OnCreate() {
    for (auto& subject : subjects)
        if (subject)
            subject->SetEnabled(false);
}

void HostOnlyEnforcer::OnNetworkSpawn() {
    if (!IsHost())
        return;
    for (auto& subject : subjects)
        if (subject)
            subject->SetEnabled(true);
}
