/*
 * Stores a copy of each event and lets a test thread wait until the stored list meets a condition.
 * Emit appends and wakes the waiters, who test the list again under the same mutex. Queries return
 * copies.
 */
#include "EventRecorder.h"

namespace NubixSim {
namespace {

bool Matches(const nlohmann::ordered_json& e, const std::string& kind, const std::string& device) {
    return e.value("event", "") == kind && (device.empty() || e.value("device", "") == device);
}

} // namespace

void EventRecorder::Emit(const nlohmann::ordered_json& event) {
    {
        std::lock_guard lock(_mutex);
        _events.push_back(event);
    }
    // Called after the lock is released, so a woken waiter does not block at once on the mutex.
    _changed.notify_all();
}

EventRecorder::Events EventRecorder::All() const {
    std::lock_guard lock(_mutex);
    return _events;
}

EventRecorder::Events EventRecorder::Of(const std::string& kind, const std::string& device) const {
    std::lock_guard lock(_mutex);
    Events out;
    for (const auto& e : _events) {
        if (Matches(e, kind, device)) {
            out.push_back(e);
        }
    }
    return out;
}

bool EventRecorder::WaitFor(const std::function<bool(const Events&)>& predicate,
                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    // The predicate runs with _mutex held, so it must not call back into this recorder. Events
    // already stored count, and a timeout returns the predicate's last result.
    return _changed.wait_for(lock, timeout, [&] { return predicate(_events); });
}

bool EventRecorder::WaitForKind(const std::string& kind, const std::string& device,
                                std::chrono::milliseconds timeout) {
    return WaitFor(
        [&](const Events& events) {
            for (const auto& e : events) {
                if (Matches(e, kind, device)) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

void EventRecorder::Clear() {
    std::lock_guard lock(_mutex);
    _events.clear();
}

} // namespace NubixSim
