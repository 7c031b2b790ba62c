#include "engine/base/JsonKeys.h"

#include "engine/base/JsonNesting.h"
#include "engine/base/JsonScanner.h"
#include "engine/base/SafeText.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>
#include <vector>

namespace Engine {

namespace {

// Keeps the keys of every open object and stops the scan at the first one seen twice in the same object.
class RepeatedKey : public JsonScanner::Visitor {
public:
    bool OnOpen(const JsonScanner&) override {
        _keys.emplace_back();
        return true;
    }
    void OnClose(const JsonScanner&) override { _keys.pop_back(); }
    bool OnKey(const JsonScanner& scan) override { return _keys.back().insert(scan.levels().back().key).second; }

private:
    std::vector<std::unordered_set<std::string>> _keys; // one set per open list or object
};

} // namespace

std::optional<JsonKeys::Duplicate> JsonKeys::FindDuplicate(std::string_view text) {
    // Keys are compared whole: two long keys may share their first bytes.
    JsonScanner scan(std::numeric_limits<std::size_t>::max());
    RepeatedKey repeated;
    if (scan.Scan(text, repeated))
        return std::nullopt;
    Duplicate duplicate;
    duplicate.key = scan.levels().back().key;
    duplicate.pointer = scan.Pointer(JsonNesting::MaxKeyBytes);
    return duplicate;
}

std::string JsonKeys::Describe(const Duplicate& duplicate) {
    return fmt::format("the key \"{0}\" appears twice in this object, and only one value can count; keep one "
                       "of them",
                       SafeText::ForLog(duplicate.key, JsonNesting::MaxKeyBytes));
}

} // namespace Engine
