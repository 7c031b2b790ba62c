/*
 * Parses and prints message payloads: slash-joined integers are read strictly into numbers, and
 * raw bytes become text for log lines or JSON, with the parser quoting a bad payload through the
 * log form.
 */
#include "Payload.h"

#include "engine/base/SafeText.h"

#include <fmt/format.h>

#include <charconv>

namespace NubixSim::Payload {

std::optional<std::vector<int>> Integers(std::string_view payload,
                                         const std::vector<std::string_view>& fields, std::string& error) {
    std::vector<int> values;
    // Room for one value too many, which is as far as the loop reads: with two fields, "1/2/3"
    // ends at three values and fails the size check.
    values.reserve(fields.size() + 1);
    std::size_t start = 0;
    bool ok = true;
    // Stops at the first field too many: a long run of "0/0/..." costs no more than a short one.
    while (ok && values.size() <= fields.size()) {
        std::size_t end = payload.find('/', start);
        std::string_view part = payload.substr(start, end == std::string_view::npos ? end : end - start);
        int value = 0;
        const char* first = part.data();
        const char* last = part.data() + part.size();
        // from_chars accepts a leading '-' but not '+' or spaces, which is the form the system sends.
        auto [ptr, ec] = std::from_chars(first, last, value);
        // An empty part, trailing characters and an int overflow all fail here, so "5/" and "7x"
        // are rejected whole.
        ok = !part.empty() && ec == std::errc() && ptr == last;
        values.push_back(value);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (ok && values.size() == fields.size()) {
        return values;
    }
    std::string names;
    for (auto f : fields) {
        names += (names.empty() ? "" : "/") + std::string(f);
    }
    error =
        fmt::format("malformed payload \"{}\": expected {} as decimal integers", ForLog(payload, 40), names);
    return std::nullopt;
}

std::string ForLog(std::string_view payload, std::size_t limit) {
    return Engine::SafeText::ForLog(payload, limit);
}

std::string ForJson(std::string_view payload) {
    std::string out;
    for (char c : payload) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Two-byte UTF-8 for 0x80 to 0xff: byte 0xe9 gives 0xc3 (0xc0 | 3) and 0xa9 (0x80 |
            // 0x29).
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return out;
}

} // namespace NubixSim::Payload
