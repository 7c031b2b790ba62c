/*
 * Turns hex text into bytes, two digits at a time with the high digit first. Both overloads reject
 * an odd digit count before allocating the result, and empty text gives an empty payload.
 */
#include "device_link/Utility.h"

#include "engine/core/support/Errors.h"

#include <algorithm>

namespace Nubix {

namespace {

constexpr const char* OddDigitsMessage = "The binary key cannot have an odd number of digits";

std::uint8_t ByteOf(char high, char low) {
    return static_cast<std::uint8_t>(Utility::GetHexValue(high) * 16 + Utility::GetHexValue(low));
}

} // namespace

// Works by character code: '7' is 55 - 48 = 7, 'B' is 66 - 55 = 11 and 'b' is 98 - 87 = 11. The
// unsigned cast keeps bytes above 127 from turning negative.
int Utility::GetHexValue(char hex) {
    const int code = static_cast<unsigned char>(hex);
    if (code < 58)
        return code - 48;
    if (code < 97)
        return code - 55;
    return code - 87;
}

Payload Utility::StringToByteArray(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw Engine::FormatError(OddDigitsMessage);
    Payload bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = ByteOf(hex[2 * i], hex[2 * i + 1]);
    return bytes;
}

Payload Utility::StringToByteArray(std::string_view hex, char separator) {
    // Separators are counted first to size the result: "04:A3:5F" has 8 characters, 2 of them
    // separators, leaving 6 digits and 3 bytes.
    const auto separators = static_cast<std::size_t>(std::count(hex.begin(), hex.end(), separator));
    const std::size_t digits = hex.size() - separators;
    if (digits % 2 != 0)
        throw Engine::FormatError(OddDigitsMessage);
    Payload bytes(digits / 2);
    // A misplaced separator ("0A1:B") ends up inside a pair; stopping once the bytes are filled keeps
    // the scan inside the text whatever the layout.
    std::size_t filled = 0;
    for (std::size_t i = 0; i < hex.size() && filled < bytes.size();) {
        if (hex[i] == separator) {
            ++i;
            continue;
        }
        ENGINE_ASSERT(i + 1 < hex.size(), "hex pair runs past the end");
        bytes[filled++] = ByteOf(hex[i], hex[i + 1]);
        i += 2;
    }
    return bytes;
}

} // namespace Nubix
