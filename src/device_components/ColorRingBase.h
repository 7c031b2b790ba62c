#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <memory>
#include <string>
#include <vector>

namespace Engine {
class Template;
} // namespace Engine

namespace Nubix::Example {

// An on-screen mirror of an LED ring: one stored colour per segment (by logical index), a brightness
// applied to every drawn colour, and a rotation that shifts the pattern along the ring. Subclasses decide how
// a segment is drawn. The LedRing is its only writer and reads per-LED colours back from it.
class ColorRingBase : public Engine::Behaviour {
public:
    virtual void SetNumberOfSegments(int num) = 0;
    // Stores the colour of logical segment `segment` and draws it where the rotation puts it. An index
    // outside the ring logs "Index out of range" and changes nothing.
    virtual void SetSegmentColor(int segment, Engine::Color color);
    // Every segment in one colour.
    virtual void SetUniformColor(Engine::Color color);
    // The stored colour, unscaled; opaque black and "Index out of range" for an index outside the ring.
    virtual Engine::Color GetColor(int segment) const;
    virtual void SetIntensity(float intensity);
    // Degrees; the pattern moves one position per whole step of 360 / segments degrees.
    virtual void SetRotation(float rotation);

    int GetNumberOfSegments() const { return numSegments; }
    float GetIntensity() const { return intensity; }
    float GetRotation() const { return rotation; }
    // The colour a stored colour is drawn in: scaled by the intensity, always opaque.
    Engine::Color DrawnColor(Engine::Color stored) const;

    template <class T> static void Describe(Engine::TypeBuilder<T>&) {}

protected:
    // Draws an already scaled colour at display position `segment`.
    virtual void SetSegmentColorInternal(int segment, Engine::Color color) = 0;
    // The display position of logical segment `segment`.
    static int GetSegmentIndex(int count, int segment, float degrees);
    void RedrawAll();
    // Grows `segments` with copies of `prefab` under this ring (each needs an R on its root) or shrinks it,
    // destroying the surplus copies; keeps segmentColors the same length and sets numSegments. `what` names
    // the ring and the renderer type in errors ("ColorRingSprite", "Engine.SpriteRenderer"). Defined for the
    // renderers the rings use (SpriteRenderer, Image) in ColorRingBase.cpp.
    template <class R>
    void ResizeSegments(std::vector<Engine::Ref<R>>& segments,
                        const std::shared_ptr<Engine::Template>& prefab, int num, const char* ringType,
                        const char* rendererType);

    int numSegments = 0;
    float intensity = 1;
    float rotation = 0;
    std::vector<Engine::Color> segmentColors;
};

} // namespace Nubix::Example
