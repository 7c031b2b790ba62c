#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace NubixSim {

struct ComponentConfig {
    std::string type; // "led_ring", "rfid_reader", "imu" or "tone_player"
    int leds = 24;    // led_ring only
};

struct DeviceConfig {
    std::string id;
    std::string type; // may be empty
    std::string name; // may be empty
    std::vector<ComponentConfig> components;
};

// A device file that fails validation; the message names the file, the JSON pointer and the fix.
class DeviceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and validates the simulator's device file ({"devices": [...]}).
class DeviceFile {
public:
    static constexpr int MaxLeds = 360;
    // A device file is a few kilobytes; anything larger is not one.
    static constexpr std::size_t MaxBytes = 1u << 20;

    static std::vector<DeviceConfig> Load(const std::string& path);
    // `source` is the name used in error messages (the file's path).
    static std::vector<DeviceConfig> Parse(std::string_view text, const std::string& source);
    static const std::vector<std::string>& ComponentTypes();
};

} // namespace NubixSim
