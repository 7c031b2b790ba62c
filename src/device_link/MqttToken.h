#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace Nubix {

// One operation of an MqttClient (connect, subscribe, publish, disconnect) and its outcome. Completed once,
// on one of the client library's threads; waited on from any thread.
class MqttToken {
public:
    // True once the operation is complete, false if `limit` passed first or the token was released.
    // Throws MqttError if it failed.
    bool WaitFor(std::chrono::milliseconds limit) const;
    // Ends every wait for the operation at once, now and later, as if its limit had passed: for a waiter
    // that gives up on it (the link's shutdown). Any thread.
    void Release();
    // For a subscription: the broker's answer per filter, in the order asked (0x80 and above: refused).
    std::vector<int> GrantedQos() const;

    // Client library threads only.
    void Succeed(std::vector<int> granted = {});
    void Fail(int code, std::string text);

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _done;
    bool _complete = false;
    bool _released = false;
    bool _failed = false;
    int _code = 0;
    std::string _text;
    std::vector<int> _granted;
};

} // namespace Nubix
