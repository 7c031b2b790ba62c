#include "DeviceFile.h"

#include "engine/base/FileReader.h"
#include "engine/base/JsonExcerpt.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <map>

namespace NubixSim {
namespace {

using nlohmann::json;

std::string Describe(const json& value) {
    return Engine::JsonExcerpt::Of(value, 40);
}

std::string JoinTypes() {
    std::string out;
    for (const auto& t : DeviceFile::ComponentTypes()) {
        out += (out.empty() ? "" : ", ") + t;
    }
    return out;
}

// Checks one level of the document per method and builds the matching configuration. It keeps only
// a reference to the source name, so that string must outlive it; Parse's parameter does.
class Validator {
public:
    explicit Validator(const std::string& source) : _source(source) {}

    // The checks below rely on this not returning: after a call to it they go on to use the value
    // as if it were valid.
    [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const {
        throw DeviceFileError(fmt::format("{}: {}: {}", _source, pointer, what));
    }

    // Refusing unknown keys makes a misspelling an error instead of a silently ignored setting.
    // With "led" in the first component of the first device, the message points at
    // /devices/0/components/0/led and lists type and leds.
    void OnlyKeys(const json& object, const std::string& pointer, const std::vector<std::string>& allowed,
                  const std::string& forWhat) const {
        for (const auto& [key, value] : object.items()) {
            bool known = false;
            for (const auto& a : allowed) {
                known = known || a == key;
            }
            if (!known) {
                std::string list;
                for (const auto& a : allowed) {
                    list += (list.empty() ? "" : ", ") + a;
                }
                Fail(pointer + "/" + key, fmt::format("unknown key{}; allowed: {}", forWhat, list));
            }
        }
    }

    // A topic level: any text without '/', '+', '#' or control characters.
    std::string Level(const json& object, const std::string& key, const std::string& pointer,
                      bool required) const {
        std::string at = pointer + "/" + key;
        // An absent optional key and an empty string give the same result, an empty string.
        if (!object.contains(key)) {
            if (required) {
                Fail(at, "missing; expected a non-empty string");
            }
            return {};
        }
        const json& value = object.at(key);
        // The type test comes first because get<std::string> on another type would throw the JSON
        // library's exception, not a DeviceFileError.
        if (!value.is_string() || (required && value.get<std::string>().empty())) {
            Fail(at,
                 fmt::format("expected a {}string, got {}", required ? "non-empty " : "", Describe(value)));
        }
        std::string text = value.get<std::string>();
        for (char c : text) {
            // The cast matters where char is signed: bytes of 0x80 and above in UTF-8 text would
            // be negative there, count as below 0x20 and be refused.
            if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                Fail(at, fmt::format("expected no '/', '+', '#' or control characters (it is an MQTT topic "
                                     "level), got {}",
                                     Describe(value)));
            }
        }
        return text;
    }

    ComponentConfig Component(const json& value, const std::string& at) const {
        if (!value.is_object()) {
            Fail(at, fmt::format("expected a component object such as {{\"type\": \"led_ring\"}}, got {}",
                                 Describe(value)));
        }
        if (!value.contains("type")) {
            Fail(at + "/type", fmt::format("missing; expected one of {}", JoinTypes()));
        }
        const json& type = value.at("type");
        bool known = false;
        // A type that is not a string, such as 5, stays unknown and gets the same message as a
        // wrong name.
        if (type.is_string()) {
            for (const auto& t : DeviceFile::ComponentTypes()) {
                known = known || t == type.get<std::string>();
            }
        }
        if (!known) {
            Fail(at + "/type",
                 fmt::format("unknown component type {}; allowed: {}", Describe(type), JoinTypes()));
        }
        ComponentConfig config;
        config.type = type.get<std::string>();
        if (config.type == "led_ring") {
            OnlyKeys(value, at, {"type", "leds"}, " for a component of type led_ring");
            if (value.contains("leds")) {
                const json& leds = value.at("leds");
                // Tested in this order so that get is reached only for integers; 24.0 and "24" are
                // both refused. Reading as long long keeps a value such as 4294967297 from being
                // cut down to 1 and accepted. Once the range holds, the value fits an int.
                if (!leds.is_number_integer() || leds.get<long long>() < 1 ||
                    leds.get<long long>() > DeviceFile::MaxLeds) {
                    Fail(at + "/leds", fmt::format("expected an integer from 1 to {}, got {}",
                                                   DeviceFile::MaxLeds, Describe(leds)));
                }
                config.leds = leds.get<int>();
            }
        } else {
            // Here leds is an unknown key, so setting it on an imu is an error.
            OnlyKeys(value, at, {"type"}, fmt::format(" for a component of type {}", config.type));
        }
        return config;
    }

    DeviceConfig Device(const json& value, const std::string& at) const {
        if (!value.is_object()) {
            Fail(at, fmt::format("expected a device object with id, type, name and components, got {}",
                                 Describe(value)));
        }
        OnlyKeys(value, at, {"id", "type", "name", "components"}, " for a device");
        DeviceConfig config;
        config.id = Level(value, "id", at, true);
        // Topics such as nubix/{id}/# would collide with the protocol's own second levels.
        for (const char* reserved : {"all_devices", "connected", "disconnected", "device_message"}) {
            if (config.id == reserved) {
                Fail(at + "/id",
                     fmt::format("\"{}\" is a topic level of the protocol (all_devices, connected, "
                                 "disconnected, device_message); choose another id",
                                 config.id));
            }
        }
        config.type = Level(value, "type", at, false);
        config.name = Level(value, "name", at, false);
        // The key may be left out, which gives a device without components. If present it must be
        // an array, so null is refused, while an empty array passes.
        if (value.contains("components")) {
            const json& components = value.at("components");
            if (!components.is_array()) {
                Fail(at + "/components",
                     fmt::format("expected an array of components, got {}", Describe(components)));
            }
            // Maps each type met so far to the pointer of its component. If components 0 and 2 of
            // device 1 are both imu, the error is placed at /devices/1/components/2/type and names
            // /devices/1/components/0.
            std::map<std::string, std::string> seen;
            for (std::size_t i = 0; i < components.size(); ++i) {
                std::string cat = fmt::format("{}/components/{}", at, i);
                ComponentConfig component = Component(components[i], cat);
                if (auto it = seen.find(component.type); it != seen.end()) {
                    Fail(cat + "/type",
                         fmt::format("second \"{}\" component (the first is at {}); a device has "
                                     "at most one of each type",
                                     component.type, it->second));
                }
                seen.emplace(component.type, cat);
                config.components.push_back(component);
            }
        }
        return config;
    }

private:
    const std::string& _source;
};

} // namespace

// The one list behind both the type check and the types named in error messages, in this order. A
// type added here is accepted at once, with type as its only key, unless Component gets a branch
// for it.
const std::vector<std::string>& DeviceFile::ComponentTypes() {
    static const std::vector<std::string> types{"led_ring", "rfid_reader", "imu", "tone_player"};
    return types;
}

std::vector<DeviceConfig> DeviceFile::Load(const std::string& path) {
    auto file = Engine::FileReader::ReadJson(path, MaxBytes);
    if (file.status == Engine::FileReader::Status::CannotOpen) {
        throw DeviceFileError(fmt::format("{}: cannot open the device file: {}", path, file.error));
    }
    if (file.atPlace()) {
        throw DeviceFileError(fmt::format("{}: {}: {}", path, file.pointer, file.error));
    }
    if (!file) {
        throw DeviceFileError(fmt::format("{}: the device file {}", path, file.error));
    }
    return Parse(file.contents, path);
}

std::vector<DeviceConfig> DeviceFile::Parse(std::string_view text, const std::string& source) {
    // Load has checked a file already; text handed in directly is checked here.
    if (auto pointer = Engine::JsonNesting::FindTooDeep(text)) {
        throw DeviceFileError(fmt::format("{}: {}: {}", source, *pointer, Engine::JsonNesting::Describe()));
    }
    if (auto duplicate = Engine::JsonKeys::FindDuplicate(text)) {
        throw DeviceFileError(
            fmt::format("{}: {}: {}", source, duplicate->pointer, Engine::JsonKeys::Describe(*duplicate)));
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        // Besides syntax errors: a number too large for any number type (1e999).
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) {
            what = what.substr(p + 2);
        }
        throw DeviceFileError(fmt::format("{}: invalid JSON: {}", source, what));
    }
    Validator v(source);
    if (!root.is_object()) {
        throw DeviceFileError(
            fmt::format("{}: expected an object {{\"devices\": [...]}} at the top level, got {}", source,
                        Describe(root)));
    }
    v.OnlyKeys(root, "", {"devices"}, " at the top level");
    if (!root.contains("devices")) {
        v.Fail("/devices", "missing; expected an array of devices");
    }
    const json& devices = root.at("devices");
    if (!devices.is_array() || devices.empty()) {
        v.Fail("/devices", fmt::format("expected a non-empty array of devices, got {}", Describe(devices)));
    }
    std::vector<DeviceConfig> configs;
    std::map<std::string, std::size_t> ids;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::string at = fmt::format("/devices/{}", i);
        DeviceConfig config = v.Device(devices[i], at);
        if (auto it = ids.find(config.id); it != ids.end()) {
            v.Fail(at + "/id", fmt::format("duplicate id \"{}\" (also at /devices/{}/id); ids must be unique",
                                           config.id, it->second));
        }
        ids.emplace(config.id, i);
        configs.push_back(std::move(config));
    }
    return configs;
}

} // namespace NubixSim
