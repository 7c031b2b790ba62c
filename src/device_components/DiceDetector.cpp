/*
 * Turns tag arrivals and departures into a die number, held as one active tag plus a queue of
 * waiting ones. Entry and exit change the active tag before SetNumber raises the event, so
 * listeners already see the new tag. A tag missing from the list is dropped on entry.
 */
#include "device_components/DiceDetector.h"

#include "engine/core/reflection/FieldCodec.h"

#include <algorithm>

namespace Nubix::Example {

void DiceDetector::Describe(Engine::TypeBuilder<DiceDetector>& t) {
    t.Name("Nubix.Example.DiceDetector");
    t.Field("tags", &DiceDetector::tags);
    t.Field("_number", &DiceDetector::_number);
    t.Field("OnDiceUpdate", &DiceDetector::OnDiceUpdate);
    t.Field("activeTag", &DiceDetector::activeTag);
    t.Field("inactiveTags", &DiceDetector::inactiveTags);
    t.Method("OnRFIDEnter", &DiceDetector::OnRFIDEnter);
    t.Method("OnRFIDExit", &DiceDetector::OnRFIDExit);
    t.Method("OnDisconnect", &DiceDetector::OnDisconnect);
}

// If a tag is listed twice, the first position wins.
int32_t DiceDetector::IndexOf(const std::string& tag) const {
    const auto found = std::find(tags.begin(), tags.end(), tag);
    return found == tags.end() ? -1 : static_cast<int32_t>(found - tags.begin());
}

void DiceDetector::SetNumber(int32_t number) {
    _number = number;
    OnDiceUpdate.Invoke(number);
}

void DiceDetector::OnRFIDEnter(std::string tag) {
    const int32_t index = IndexOf(tag);
    if (index < 0)
        return;
    if (!activeTag) {
        activeTag = tag;
        SetNumber(index + 1);
        return;
    }
    // A repeated enter for a waiting tag keeps its place in the queue.
    if (std::find(inactiveTags.begin(), inactiveTags.end(), tag) == inactiveTags.end())
        inactiveTags.push_back(std::move(tag));
}

void DiceDetector::OnRFIDExit(std::string tag) {
    if (activeTag && *activeTag == tag) {
        if (inactiveTags.empty()) {
            activeTag.reset();
            SetNumber(-1);
            return;
        }
        // With tags A, B, C, where A is active and C then B wait, A leaving makes C active and
        // raises 3.
        activeTag = inactiveTags.front();
        inactiveTags.erase(inactiveTags.begin());
        SetNumber(IndexOf(*activeTag) + 1);
        return;
    }
    std::erase(inactiveTags, tag);
}

void DiceDetector::OnDisconnect() {
    // Listeners run before the tags are cleared, so ActiveTag() still gives the old one.
    SetNumber(-1);
    activeTag.reset();
    inactiveTags.clear();
}

} // namespace Nubix::Example
