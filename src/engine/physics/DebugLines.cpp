/*
 * Stores segments with an expiry time and filters them through one shared expiry test, so pruning
 * and viewing agree.
 */
#include "engine/physics/DebugLines.h"

#include <algorithm>

namespace Engine {

void DebugLines::Add(const Vector3& start, const Vector3& end, const Color& color, double now,
                     float duration) {
    // A negative duration counts as 0, which makes expiresAt equal to addedAt.
    _lines.push_back({start, end, color, now, now + std::max(0.0f, duration)});
}

void DebugLines::Prune(double now) {
    std::erase_if(_lines, [now](const Line& line) { return Expired(line, now); });
}

std::vector<DebugLines::Line> DebugLines::Visible(double now) const {
    std::vector<Line> out;
    for (const Line& line : _lines)
        if (!Expired(line, now))
            out.push_back(line);
    return out;
}

} // namespace Engine
