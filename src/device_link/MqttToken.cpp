/*
 * Hands the outcome of one operation from the thread that completes it to the threads waiting for
 * it: Succeed and Fail store the result and set _complete under the mutex, notify after unlocking,
 * and WaitFor reads it under the same mutex.
 */
#include "device_link/MqttToken.h"

#include "device_link/MqttError.h"

namespace Nubix {

bool MqttToken::WaitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(_mutex);
    // Completion outranks release: a token that is both still reports its outcome.
    if (!_done.wait_for(lock, limit, [this] { return _complete || _released; }) || !_complete)
        return false;
    if (_failed)
        throw MqttError(_code, _text);
    return true;
}

void MqttToken::Release() {
    {
        std::lock_guard lock(_mutex);
        _released = true;
    }
    _done.notify_all();
}

std::vector<int> MqttToken::GrantedQos() const {
    std::lock_guard lock(_mutex);
    return _granted;
}

void MqttToken::Succeed(std::vector<int> granted) {
    {
        std::lock_guard lock(_mutex);
        _granted = std::move(granted);
        _complete = true;
    }
    _done.notify_all();
}

void MqttToken::Fail(int code, std::string text) {
    {
        std::lock_guard lock(_mutex);
        _failed = true;
        _code = code;
        _text = std::move(text);
        _complete = true;
    }
    _done.notify_all();
}

} // namespace Nubix
