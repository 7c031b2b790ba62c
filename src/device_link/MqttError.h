#pragma once

#include <stdexcept>
#include <string>

namespace Nubix {

// A client operation that failed: the client library's return code (MQTTASYNC_*), and what() its text.
class MqttError : public std::runtime_error {
public:
    MqttError(int code, const std::string& text) : std::runtime_error(text), _code(code) {}
    int Code() const { return _code; }

private:
    int _code;
};

} // namespace Nubix
