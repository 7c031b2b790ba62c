#pragma once

#include "eight_ball/ShotRecord.h"
#include "eight_ball/TableCensus.h"

#include <optional>
#include <vector>

namespace Lumora {

// Makes this peer's table the shooter's: after a shot each peer has simulated its own balls, and only the
// shooter's table counts. Every ball in `ends` goes to its position there; every other ball still on this
// table (potted or off the table on the shooter's) goes into the ball tray, at `tray` (world, the tray's
// top; none: it stays); all come to rest. Main thread only.
void SettleTable(const TableCensus& census, const std::vector<BallPosition>& ends,
                 std::optional<Engine::Vector3> tray);

} // namespace Lumora
