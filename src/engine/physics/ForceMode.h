#pragma once

namespace Engine {

// How Rigidbody::AddForce and AddTorque treat their vector.
//  Force          newtons (or N·m), spread over the next physics step: the step integrates it and divides
//                 by the mass (or the inertia).
//  Acceleration   m/s² over the next physics step, whatever the mass.
//  Impulse        N·s at once: the velocity changes by impulse / mass.
//  VelocityChange m/s at once, mass plays no part: the velocity becomes v + change.
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

} // namespace Engine
