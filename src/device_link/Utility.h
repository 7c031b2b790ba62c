#pragma once

#include "device_link/MessagePair.h"

#include <string_view>

namespace Nubix {

// Hex text to bytes, as the RFID reader reports tag ids.
class Utility {
public:
    // The value of one hex digit. Other characters are not rejected: they give values outside 0..15.
    static int GetHexValue(char hex);
    // "0A1b" gives 0x0A 0x1B. Throws Engine::FormatError for an odd number of digits.
    static Payload StringToByteArray(std::string_view hex);
    // "04:A3:5F" with ':' gives 0x04 0xA3 0x5F. Throws Engine::FormatError for an odd number of digits.
    static Payload StringToByteArray(std::string_view hex, char separator);
};

} // namespace Nubix
