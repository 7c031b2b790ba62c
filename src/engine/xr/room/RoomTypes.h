#pragma once

namespace Engine {

// Registers the room model's components (scene manager, anchors, classification, planes, volumes) and the
// physics and render types they use.
void RegisterRoomTypes();

} // namespace Engine
