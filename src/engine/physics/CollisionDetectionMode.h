#pragma once

namespace Engine {

// How a moving body finds what it runs into (Rigidbody::collisionDetectionMode).
//  Discrete    contacts are found at the poses each sub-step ends with: a body that moves further than its
//              own size in one sub-step can sink deep into a collider or pass a thin one.
//  Continuous  as Discrete, and a body that would move further than its own size allows in a sub-step (a
//              ball: its radius less 1 mm) is swept along its path first: it stops where it would first
//              touch a solid collider (within 1 mm), keeping its velocity, and the next sub-step's contact
//              sends it back. It loses the rest of that sub-step's travel. Slower, it moves exactly as a
//              Discrete body. Triggers do not stop it, unless they say so (Collider::stopsContinuousBodies):
//              those stop it at any move longer than 1 mm.
enum class CollisionDetectionMode { Discrete, Continuous };

} // namespace Engine
