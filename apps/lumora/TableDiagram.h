#pragma once

#include "engine/math/Vector3.h"
#include "pockets/PocketEnum.h"

#include <imgui.h>

#include <functional>
#include <optional>

namespace Engine {
class Scene;
}

namespace Lumora {

// The pool table seen from above, drawn into the current ImGui window as wide as it is: the cloth within
// `clothMin`..`clothMax` (world x and z; a table square to the world's axes) with the head end at the left
// and the foot (the rack) at the right, the six pockets, and every ball on the cloth in its colour. Main
// thread, inside a panel's Draw.
class TableDiagram {
public:
    struct Click {
        Engine::Vector3 point;            // on the cloth, world x and z
        std::optional<PocketEnum> pocket; // a pocket's mouth was clicked
    };
    // The pocket to mark as called, and a ghost cue ball at the pointer coloured by whether it fits (with
    // ball in hand).
    std::optional<PocketEnum> called;
    std::function<bool(Engine::Vector3)> fits; // null: no ghost

    // Draws the diagram; the click on it, if one came this frame.
    std::optional<Click> Draw(const Engine::Scene& scene, Engine::Vector3 clothMin, Engine::Vector3 clothMax);

private:
    ImVec2 ToScreen(Engine::Vector3 world) const;
    Engine::Vector3 ToWorld(ImVec2 screen) const;
    void DrawBalls(const Engine::Scene& scene, ImDrawList& draw) const;
    std::optional<PocketEnum> DrawPockets(const Engine::Scene& scene, ImDrawList& draw, ImVec2 mouse) const;

    ImVec2 _origin{0, 0};
    float _scale = 1; // pixels per metre
    Engine::Vector3 _min, _max;
};

} // namespace Lumora
