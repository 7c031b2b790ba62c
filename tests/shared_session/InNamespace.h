#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace SessionTesting {

// This thread in network namespace `ns` until the end of the scope: sockets made meanwhile stay there.
class InNamespace {
public:
    explicit InNamespace(const std::string& ns) {
        _home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        entered = _home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace() {
        if (entered && ::setns(_home, CLONE_NEWNET) != 0)
            std::abort(); // the rest of the suite would run in the private namespace
        if (_home >= 0)
            ::close(_home);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;

    bool entered = false;

private:
    int _home = -1;
};

} // namespace SessionTesting
