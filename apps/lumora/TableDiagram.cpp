/*
 * Paints the table from above and reports a click on it as a world position with the pocket under
 * the pointer, if there is one. Draw first stores the cloth's bounds, scale and origin, which
 * ToScreen, ToWorld, DrawPockets and DrawBalls all read, so their results are only meaningful
 * after that. It then paints from the bottom up: frame, cloth, pockets, balls and the placement
 * ring.
 */
#include "TableDiagram.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "pockets/PocketDetector.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace Lumora {

namespace {

// Both radii are in world units and are multiplied by _scale before drawing.
constexpr float DiagramBallRadius = 0.028575f;
constexpr float DiagramPocketRadius = 0.06f;

// The usual ball colours by number; 9..15 are striped in the colour of 1..7.
constexpr std::array<ImU32, 9> DiagramColours{
    IM_COL32(244, 244, 240, 255), IM_COL32(245, 196, 0, 255),  IM_COL32(31, 79, 191, 255),
    IM_COL32(208, 32, 42, 255),   IM_COL32(91, 42, 134, 255),  IM_COL32(240, 124, 0, 255),
    IM_COL32(40, 150, 70, 255),   IM_COL32(122, 31, 31, 255),  IM_COL32(17, 17, 17, 255)};

// The ball number of an object name ("Ball07", "BallCue"), if it is a ball.
std::optional<int> DiagramBallNumber(const std::string& name) {
    if (name.find("BallCue") != std::string::npos)
        return 0;
    // The digits are checked before stoi, which would throw on other characters. "Ball07" gives 7,
    // while "Ball00" and "Ball16" fail the range test and count as no ball.
    if (name.size() == 6 && name.rfind("Ball", 0) == 0 && std::isdigit(name[4]) && std::isdigit(name[5])) {
        const int n = std::stoi(name.substr(4));
        if (n >= 1 && n <= 15)
            return n;
    }
    return std::nullopt;
}

} // namespace

// With _min at x -0.5 and z -1, a scale of 200 and the origin at (16, 16), the world point x 0, z
// 0 lands at (216, 116).
ImVec2 TableDiagram::ToScreen(Engine::Vector3 world) const {
    // The head (low z) at the left; seen from above, so +x runs down the picture.
    return {_origin.x + (world.z - _min.z) * _scale, _origin.y + (world.x - _min.x) * _scale};
}

// The inverse of ToScreen. A picture has no height, so y is 0 and the caller has to supply it.
Engine::Vector3 TableDiagram::ToWorld(ImVec2 screen) const {
    return {_min.x + (screen.y - _origin.y) / _scale, 0, _min.z + (screen.x - _origin.x) / _scale};
}

std::optional<TableDiagram::Click> TableDiagram::Draw(const Engine::Scene& scene, Engine::Vector3 clothMin,
                                                       Engine::Vector3 clothMax) {
    _min = clothMin;
    _max = clothMax;
    const float rail = 0.08f;
    // The rail is added on both sides: a cloth 2.24 long becomes 2.4, and 480 available pixels
    // then give a scale of 200 and a rail of 16 pixels.
    const float length = clothMax.z - clothMin.z + 2 * rail, width = clothMax.x - clothMin.x + 2 * rail;
    // The lower bound keeps the scale and the button's size above zero when the panel is squeezed.
    const float available = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
    _scale = available / length;
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    _origin = {corner.x + rail * _scale, corner.y + rail * _scale};
    // The button reserves the space and takes the click; the draw list paints over it without
    // moving the layout.
    const bool clicked = ImGui::InvisibleButton("table", ImVec2(available, width * _scale));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(corner, ImVec2(corner.x + available, corner.y + width * _scale), IM_COL32(90, 58, 30, 255), 4);
    draw.AddRectFilled(ToScreen(clothMin), ToScreen(clothMax), IM_COL32(29, 107, 69, 255));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // When the diagram is not hovered, a point far outside stands in for the mouse, so no pocket
    // lights up or shows its tooltip through another window.
    const std::optional<PocketEnum> pocket = DrawPockets(scene, draw, hovered ? mouse : ImVec2(-1e6f, -1e6f));
    DrawBalls(scene, draw);
    const Engine::Vector3 at = ToWorld(mouse);
    // The ring has the size of a ball and follows the pointer, white where fits accepts the spot
    // and red where it does not. Over a pocket it is left out, since the click then carries that
    // pocket.
    if (hovered && fits && !pocket)
        draw.AddCircle(mouse, DiagramBallRadius * _scale, fits(at) ? IM_COL32(240, 240, 240, 255) : IM_COL32(230, 40, 40, 255),
                       16, 2);
    if (!clicked)
        return std::nullopt;
    return Click{at, pocket};
}

std::optional<PocketEnum> TableDiagram::DrawPockets(const Engine::Scene& scene, ImDrawList& draw, ImVec2 mouse) const {
    std::optional<PocketEnum> under;
    for (PocketDetector* d : scene.FindObjectsOfType<PocketDetector>()) {
        Engine::Vector3 at = d->transform().position();
        // The mouth on the cloth's edge, where a player sees it.
        at.x = std::clamp(at.x, _min.x, _max.x);
        at.z = std::clamp(at.z, _min.z, _max.z);
        const ImVec2 centre = ToScreen(at);
        // At a scale of 200 the pocket is drawn with 12 pixels and reacts within 16.8, which makes
        // it easier to hit. The minimum of 5 keeps it visible in a small diagram.
        const float radius = std::max(DiagramPocketRadius * _scale, 5.0f);
        const bool hovered = std::hypot(mouse.x - centre.x, mouse.y - centre.y) <= radius * 1.4f;
        // Should two of these enlarged areas overlap, the detector visited last is the one
        // returned.
        if (hovered)
            under = d->GetPocketLocation();
        draw.AddCircleFilled(centre, radius, hovered ? IM_COL32(70, 70, 70, 255) : IM_COL32(12, 12, 12, 255));
        if (called && *called == d->GetPocketLocation())
            draw.AddCircle(centre, radius + 2, IM_COL32(255, 215, 0, 255), 20, 3);
        if (hovered)
            ImGui::SetTooltip("%s", fmt::format("{0}", d->GetPocketLocation()).c_str());
    }
    return under;
}

void TableDiagram::DrawBalls(const Engine::Scene& scene, ImDrawList& draw) const {
    const float radius = std::max(DiagramBallRadius * _scale, 4.0f);
    scene.VisitHierarchy([&](const Engine::SceneObject& object) {
        const std::optional<int> number = DiagramBallNumber(object.name());
        if (!number)
            return;
        const Engine::Vector3 at = object.transform().position();
        // Only the balls on the cloth; potted ones lie in the tray below it.
        if (at.x < _min.x || at.x > _max.x || at.z < _min.z || at.z > _max.z || at.y < _min.y - DiagramBallRadius)
            return;
        const ImVec2 centre = ToScreen(at);
        // A striped ball takes the colour eight places down: 12 uses entry 4. The cue ball is
        // entry 0 and the eight is entry 8, so the index stays within the nine colours.
        const ImU32 colour = DiagramColours[static_cast<size_t>(*number > 8 ? *number - 8 : *number)];
        if (*number > 8) { // striped: white with a band
            draw.AddCircleFilled(centre, radius, IM_COL32(244, 244, 240, 255));
            draw.AddRectFilled(ImVec2(centre.x - radius, centre.y - radius * 0.45f),
                               ImVec2(centre.x + radius, centre.y + radius * 0.45f), colour);
        } else {
            draw.AddCircleFilled(centre, radius, colour);
        }
        draw.AddCircle(centre, radius, IM_COL32(20, 20, 20, 200));
    });
}

} // namespace Lumora
