// Hex text to bytes, both forms, against a plain reference decoding. The first byte is the separator.
#include "FuzzSupport.h"

#include "device_link/Utility.h"
#include "engine/core/support/Errors.h"

#include <string>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "hex: %s\n", what);
    std::abort();
}

// The bytes of well-formed hex digits, as the reader's tag ids are written.
Nubix::Payload Reference(const std::string& digits) {
    Nubix::Payload bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool AllHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// wellFormed: the digits are whole pairs between separators, so a plain decoding applies.
void Check(const std::string& digits, const Nubix::Payload* got, bool refused, bool wellFormed = true) {
    if (refused != (digits.size() % 2 != 0))
        Finding(refused ? "an even number of digits was refused" : "an odd number of digits was accepted");
    if (got && got->size() != digits.size() / 2)
        Finding("the byte count is not half the digit count");
    if (got && wellFormed && AllHex(digits) && *got != Reference(digits))
        Finding("hex digits decoded to the wrong bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char separator = static_cast<char>(data[0]);
    const std::string text(Fuzz::AsText(data + 1, size - 1));

    try {
        const Nubix::Payload bytes = Nubix::Utility::StringToByteArray(text);
        Check(text, &bytes, false);
    } catch (const Engine::FormatError&) {
        Check(text, nullptr, true);
    }

    std::string digits;
    bool wellFormed = true;
    std::size_t run = 0;
    for (char c : text) {
        if (c == separator) {
            wellFormed = wellFormed && run % 2 == 0;
            run = 0;
        } else {
            digits += c;
            ++run;
        }
    }
    try {
        const Nubix::Payload bytes = Nubix::Utility::StringToByteArray(text, separator);
        Check(digits, &bytes, false, wellFormed);
    } catch (const Engine::FormatError&) {
        Check(digits, nullptr, true);
    }
    return 0;
}
