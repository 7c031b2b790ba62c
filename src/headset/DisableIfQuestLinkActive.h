#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

// Sits on the desktop device simulator's object. When the headset is one linked to this PC (system headset
// types 4101 to 4104), it hides the simulator's object while the headset is worn and shows it again when the
// headset comes off. It subscribes once, on creation, for the rest of the run; any other headset type
// leaves the object as the scene has it.
class DisableIfQuestLinkActive : public Engine::Behaviour {
public:
    static constexpr int FirstLinkType = 4101;
    static constexpr int LastLinkType = 4104;
    static bool IsLinkType(int headsetType) {
        return headsetType >= FirstLinkType && headsetType <= LastLinkType;
    }

    void OnCreate() override;
    void OnDestroy() override;

    bool subscribed() const { return _mountedListener != 0; }

    static void Describe(Engine::TypeBuilder<DisableIfQuestLinkActive>& t);

private:
    Engine::EventHook<>::ListenerId _mountedListener = 0;
    Engine::EventHook<>::ListenerId _unmountedListener = 0;
};
