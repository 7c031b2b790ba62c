#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nubix::Example {

// Reads a die through the RFID tags on its faces: bind an RFIDReader's OnEnter and OnExit to OnRFIDEnter and
// OnRFIDExit. The first known tag on the reader decides the number; the other known tags on it wait, oldest
// first, and take over when it leaves. Main thread only.
class DiceDetector : public Engine::Behaviour {
public:
    void OnRFIDEnter(std::string tag);
    void OnRFIDExit(std::string tag);
    // The reader's device unlinked: no number, no tags. Called by the device on its own object, or bound to
    // its OnDisconnect hook.
    void OnDisconnect();

    // The face shown (1 to tags.size()), or -1 for none.
    int32_t Number() const { return _number; }
    const std::optional<std::string>& ActiveTag() const { return activeTag; }

    static void Describe(Engine::TypeBuilder<DiceDetector>& t);

    // The tag of each face: position p stands for the number p + 1.
    std::vector<std::string> tags = std::vector<std::string>(6);
    Engine::EventHook<int32_t> OnDiceUpdate;
    std::optional<std::string> activeTag;
    std::vector<std::string> inactiveTags;

private:
    // Every write raises OnDiceUpdate, changed or not.
    void SetNumber(int32_t number);
    // The position of `tag` in tags, or -1.
    int32_t IndexOf(const std::string& tag) const;

    int32_t _number = -1;
};

} // namespace Nubix::Example
