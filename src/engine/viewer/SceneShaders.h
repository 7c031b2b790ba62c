#pragma once

// Internal to the viewer: the GLSL 3.30 sources of the scene renderer's two programs.

namespace Engine::SceneShaders {

// Meshes, lit per pixel by one directional light and an ambient term, with a specular highlight. The
// material's shader name picks a look (see Look in SceneRenderer.cpp).
extern const char* const LitVertex;
extern const char* const LitFragment;

// Sprites, images, ribbons and lines: colour per vertex, unlit.
extern const char* const ColorVertex;
extern const char* const ColorFragment;

} // namespace Engine::SceneShaders
