#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Engine {

// A JSON value quoted in an error message: its text as written, cut after a short prefix with "...". Only as
// much of the value is serialised as is shown, so a 1 MB string or a value nested thousands deep costs no
// more than a small one (each level writes a bracket before going down, so the recursion ends within the
// limit). A template over the JSON type so that this header needs no JSON library (the simulator uses
// ordered_json).
class JsonExcerpt {
public:
    static constexpr std::size_t Limit = 80;

    template <class JsonType> static std::string Of(const JsonType& value, std::size_t limit = Limit) {
        std::string out;
        Write(value, out, limit);
        if (out.size() <= limit)
            return out;
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        out.resize(cut);
        out += "...";
        return out;
    }

private:
    // Writes until `out` passes `limit`; false once it has.
    template <class JsonType> static bool Write(const JsonType& value, std::string& out, std::size_t limit) {
        if (out.size() > limit)
            return false;
        if (value.is_array()) {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out += ',';
                first = false;
                if (!Write(element, out, limit))
                    return false;
            }
            out += ']';
        } else if (value.is_object()) {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += ',';
                first = false;
                if (!WriteString<JsonType>(it.key(), out, limit))
                    return false;
                out += ':';
                if (!Write(it.value(), out, limit))
                    return false;
            }
            out += '}';
        } else if (value.is_string()) {
            return WriteString<JsonType>(value.template get_ref<const typename JsonType::string_t&>(), out,
                                         limit);
        } else {
            out += value.dump();
        }
        return out.size() <= limit;
    }

    template <class JsonType>
    static bool WriteString(std::string_view text, std::string& out, std::size_t limit) {
        if (out.size() > limit)
            return false;
        // One byte past the room left, so that the caller sees that it was cut.
        std::size_t room = limit - out.size() + 1;
        JsonType shown = std::string(text.substr(0, room));
        out += shown.dump(-1, ' ', false, JsonType::error_handler_t::replace);
        return out.size() <= limit;
    }
};

} // namespace Engine
