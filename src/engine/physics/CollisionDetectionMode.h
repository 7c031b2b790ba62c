#pragma once

namespace Engine {

// How a moving body finds what it runs into (Rigidbody::collisionDetectionMode).
//  Discrete    contacts are found at the poses each sub-step ends with: a body that moves further than its
//              own size in one sub-step can sink deep into a collider or pass a thin one.
//  Continuous  as Discrete, and a body that would move more than 1 mm in a sub-step is swept along its path
//              first: it stops where it would first touch a solid collider (within 1 mm), keeping its
//              velocity, and the next sub-step's contact sends it back. It loses the rest of that sub-step's
//              travel. Triggers do not stop it.
enum class CollisionDetectionMode { Discrete, Continuous };

} // namespace Engine
