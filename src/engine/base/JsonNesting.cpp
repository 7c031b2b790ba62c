#include "engine/base/JsonNesting.h"

#include "engine/base/JsonScanner.h"

#include <fmt/format.h>


namespace Engine {

namespace {

// Stops the scan at the first list or object that would open a level deeper than the limit.
class DepthLimit : public JsonScanner::Visitor {
public:
    explicit DepthLimit(std::size_t maxDepth) : _maxDepth(maxDepth) {}
    bool OnOpen(const JsonScanner& scan) override { return scan.levels().size() < _maxDepth; }

private:
    std::size_t _maxDepth;
};

} // namespace

std::optional<std::string> JsonNesting::FindTooDeep(std::string_view text, std::size_t maxDepth) {
    JsonScanner scan(MaxKeyBytes);
    DepthLimit limit(maxDepth);
    if (scan.Scan(text, limit))
        return std::nullopt;
    return scan.Pointer(MaxKeyBytes);
}

std::string JsonNesting::Describe(std::size_t maxDepth) {
    return fmt::format("lists and objects nest deeper than {0} levels here, the most a file may nest; "
                       "flatten the data",
                       maxDepth);
}

} // namespace Engine
