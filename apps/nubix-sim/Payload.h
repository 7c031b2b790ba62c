#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Helpers for the ASCII payloads of the topic protocol.
namespace NubixSim::Payload {

// What a message without a value carries: the single byte 0.
inline const std::string None(1, '\0');

// Decimal integers joined by "/", one per name in `fields` ("red", "green", ...). On a mismatch returns
// nothing and sets `error` to a message that says what was expected.
std::optional<std::vector<int>> Integers(std::string_view payload,
                                         const std::vector<std::string_view>& fields, std::string& error);

// The payload for a human log line: printable text as is; control characters, "\" and bytes that are not
// UTF-8 as \xNN; cut after `limit` bytes (Engine::SafeText::ForLog, shared with the engine log).
std::string ForLog(std::string_view payload, std::size_t limit = 200);

// The payload as a JSON string value: every byte becomes the code point of the same number (ISO 8859-1), so
// ASCII stays readable, the no-payload byte reads "\u0000" and the raw bytes can be recovered.
std::string ForJson(std::string_view payload);

} // namespace NubixSim::Payload
