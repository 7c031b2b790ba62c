#pragma once

#include "engine/math/Color.h"
#include "engine/math/Vector3.h"

#include <vector>

namespace Engine {

// Diagnostic line segments with their expiry in game time, for a viewer to draw. A line added with a
// duration of 0 lasts until the first prune after the time it was added at.
class DebugLines {
public:
    struct Line {
        Vector3 start;
        Vector3 end;
        Color color;
        double addedAt;
        double expiresAt;
    };

    void Add(const Vector3& start, const Vector3& end, const Color& color, double now, float duration);
    // Drops the lines whose time is up at `now`.
    void Prune(double now);
    // The lines still shown at `now`, in the order they were added.
    std::vector<Line> Visible(double now) const;
    const std::vector<Line>& all() const { return _lines; }
    void Clear() { _lines.clear(); }

private:
    static bool Expired(const Line& line, double now) {
        return line.expiresAt > line.addedAt ? now > line.expiresAt : now > line.addedAt;
    }
    std::vector<Line> _lines;
};

} // namespace Engine
