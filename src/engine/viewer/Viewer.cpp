/*
 * Runs the window in two passes over each frame. The Input pass polls GLFW and turns keys and
 * mouse into camera moves, cue commands and pointer presses; the Present pass draws the scene,
 * lays labels and panels over it, writes due screenshots and swaps. Both passes work out the
 * scene's rectangle with SceneView, so a pixel clicked and a pixel drawn belong to the same ray.
 * GLFW, OpenGL and ImGui each keep a current context or global state, so both passes make this
 * viewer's contexts current before anything else.
 */
#include "engine/viewer/Viewer.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/PointerInput.h"
#include "engine/ui/Text.h"
#include "engine/viewer/HeadsetPanel.h"
#include "engine/viewer/HierarchyPanel.h"
#include "engine/viewer/InspectorPanel.h"
#include "engine/viewer/LogPanel.h"
#include "engine/viewer/SceneRenderer.h"
#include "engine/viewer/TableFraming.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

namespace Engine {

namespace {

// GLFW is process-wide: initialised with the first viewer, ended with the last.
int g_viewers = 0;
// The last message GLFW reported. It is cleared before a call whose failure is reported, so that
// the exception's text belongs to that call.
std::string g_glfwError;

// GLFW hands errors to a callback, so the text is kept here until the failing call has returned
// and can throw. The code is written in hexadecimal, as GLFW's headers list it: 65544 reads
// 0x10008.
void OnGlfwError(int code, const char* description) {
    g_glfwError = fmt::format("{0} (GLFW error {1:#x})", description ? description : "unknown", code);
}

// GLFW calls this from inside glfwPollEvents. The user pointer is null until the constructor has
// set it, and the horizontal wheel is dropped.
void OnScroll(GLFWwindow* window, double, double y) {
    if (auto* viewer = static_cast<Viewer*>(glfwGetWindowUserPointer(window)))
        viewer->HandleScroll(static_cast<float>(y));
}

// Clamps before scaling, so a channel beyond 0 to 1 cannot spill into its neighbours in the packed
// value: 1.2 gives 255, and 0.5 gives 127.5, rounded to 128.
ImU32 ToImGui(const Color& c) {
    auto channel = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return IM_COL32(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

} // namespace

// Reads the window's input at the start of each frame, before any behaviour sees the frame.
class ViewerInputService : public RuntimeService {
public:
    // The runtime may end the two services in either order: the viewer clears the shared pointer as it goes.
    explicit ViewerInputService(std::shared_ptr<Viewer*> owner)
        : RuntimeService(Slot::Input), viewer(std::move(owner)) {}
    // Two levels of pointer: the shared one stays valid for as long as this service lives, and the
    // one inside it turns null when the viewer is destroyed.
    void RunSlot(Runtime& runtime) override {
        if (*viewer)
            (*viewer)->HandleInput(runtime);
    }
    std::shared_ptr<Viewer*> viewer;
};

// The constructor does all that can fail for want of a display before anything is added to the
// runtime, so a throw from it leaves the runtime without a viewer or an input service.
Viewer& Viewer::Install(Runtime& runtime, const ViewerOptions& options) {
    ENGINE_ASSERT(!Of(runtime), "Viewer::Install: this runtime already has a viewer");
    auto viewer = std::unique_ptr<Viewer>(new Viewer(runtime, options));
    // Ownership moves to the runtime here; the reference is what the rest of the function and the
    // caller use.
    Viewer& installed = runtime.AddService(std::move(viewer));
    // The mouse's presses go to colliders through the pointer, which dispatches them in the same Input slot.
    PointerInput::Install(runtime);
    runtime.AddService(std::make_unique<ViewerInputService>(installed._self));
    return installed;
}

Viewer* Viewer::Of(const Runtime& runtime) {
    return runtime.FindService<Viewer>();
}

// A constructor that throws never has its destructor run, so each failure below undoes the viewer
// count and GLFW's start by hand.
Viewer::Viewer(Runtime& runtime, const ViewerOptions& options)
    : RuntimeService(Slot::Present), _options(options), _camera(options.fieldOfView),
      _panelsShown(options.panels) {
    glfwSetErrorCallback(OnGlfwError);
    // Only the first living viewer starts GLFW. The count goes up after that succeeded, so a
    // failed start leaves it at zero and a later viewer tries again.
    if (g_viewers == 0) {
        g_glfwError.clear();
        if (!glfwInit())
            throw EngineError("viewer: cannot open a window: " + g_glfwError +
                              "; run on a desktop, set DISPLAY, or run under xvfb-run");
    }
    ++g_viewers;
    // Hints hold for the next window created. Version 3.3 core is what the ImGui backend's
    // "#version 330 core" shaders need.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    g_glfwError.clear();
    // At least 64 by 64, since GLFW refuses a window whose width or height is zero or less.
    _window = glfwCreateWindow(std::max(options.width, 64), std::max(options.height, 64),
                               options.title.c_str(), nullptr, nullptr);
    if (!_window) {
        if (--g_viewers == 0)
            glfwTerminate();
        throw EngineError("viewer: cannot open an OpenGL 3.3 window: " + g_glfwError);
    }
    // OpenGL calls act on the thread's current context, so this comes before the ImGui backend,
    // the renderer and glGetString.
    glfwMakeContextCurrent(_window);
    glfwSwapInterval(0); // Runtime::Run paces the frames
    glfwSetWindowUserPointer(_window, this);
    glfwSetScrollCallback(_window, OnScroll); // before ImGui, which chains to it
    // A button pressed and released between two frames still reads as pressed once: no click is lost.
    glfwSetInputMode(_window, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);

    // Each viewer has its own ImGui context. It must be current before the style, the font and the
    // backends, which all write into it.
    _imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(_imgui);
    ImGui::GetIO().IniFilename = nullptr; // no imgui.ini left in the working folder
    ImGui::StyleColorsDark();
    LoadFont();
    // True lets the backend install its own callbacks, which call the ones set before them; the
    // scroll callback above therefore still runs.
    ImGui_ImplGlfw_InitForOpenGL(_window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    _renderer = std::make_unique<SceneRenderer>();
    // The order here is the order of the "Panels" menu and, within one dock, from top to bottom of
    // the column.
    _panels.push_back(std::make_unique<HierarchyPanel>());
    _panels.push_back(std::make_unique<InspectorPanel>());
    _panels.push_back(std::make_unique<LogPanel>());
    _panels.push_back(std::make_unique<HeadsetPanel>());
    _followTable = options.frameTable;
    Log::Info("viewer: {0} × {1} window, OpenGL {2}", options.width, options.height,
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    (void)runtime;
}

// Must run after the ImGui context exists and before its first frame, when the glyphs are needed.
// The ranges are pairs of first and last code point ended by a zero, and static because ImGui
// keeps the pointer rather than a copy.
void Viewer::LoadFont() {
    // The built-in font has Latin-1 only: the log's "…", arrows and the like would show as "?".
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x21FF,
                                     0x2212, 0x2212, 0x25A0, 0x25FF, 0};
    const char* const path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ImGuiIO& io = ImGui::GetIO();
    // Opened once just to see that it can be read, because ImGui may assert on a font file it
    // cannot load. A file that opens but yields no font falls through to the built-in one.
    if (std::FILE* probe = std::fopen(path, "rb")) {
        std::fclose(probe);
        if (io.Fonts->AddFontFromFileTTF(path, 14.0f, nullptr, ranges))
            return;
    }
    Log::Warning("viewer: no {0} (package fonts-dejavu-core); the built-in font shows \"…\" as \"?\"", path);
    io.Fonts->AddFontDefault();
}

// Tears down in the reverse order of need: the input service is cut off first, then whatever may
// hold OpenGL objects goes while the context is still there, then ImGui, and the window last.
Viewer::~Viewer() {
    *_self = nullptr;
    // Another viewer's context may be current, and the deletions below would then hit that
    // context's objects.
    glfwMakeContextCurrent(_window);
    _panels.clear();
    _renderer.reset();
    // Zero for a shown window, which never makes an off-screen buffer.
    if (_framebuffer) {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_colorBuffer);
        glDeleteRenderbuffers(1, &_depthBuffer);
    }
    ImGui::SetCurrentContext(_imgui);
    // The backends keep their data in the current ImGui context and use the window and its OpenGL
    // context, so they end before all three.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(_imgui);
    glfwDestroyWindow(_window);
    if (--g_viewers == 0)
        glfwTerminate();
}

// Takes ownership. The returned reference outlives growth of the vector, since the vector moves
// pointers and not panels.
ViewerPanel& Viewer::AddPanel(std::unique_ptr<ViewerPanel> panel) {
    ENGINE_ASSERT(panel != nullptr, "Viewer::AddPanel: null panel");
    _panels.push_back(std::move(panel));
    return *_panels.back();
}

// Makes the off-screen buffer on the first call and gives it new storage when the size changes;
// the three object names are kept. With the size unchanged it returns at once and binds nothing,
// which is why BeginSceneTarget calls BindTarget afterwards.
void Viewer::EnsureTarget(int width, int height) {
    if (_framebuffer && width == _targetWidth && height == _targetHeight)
        return;
    if (!_framebuffer) {
        glGenFramebuffers(1, &_framebuffer);
        glGenRenderbuffers(1, &_colorBuffer);
        glGenRenderbuffers(1, &_depthBuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
    // Depth and stencil share one renderbuffer, attached below at the combined attachment point.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw EngineError("viewer: the OpenGL driver refused an off-screen buffer of " +
                          std::to_string(width) + " × " + std::to_string(height));
    // Recorded only once the buffer is complete, so that after a throw the new size does not count
    // as already made.
    _targetWidth = width;
    _targetHeight = height;
}

// One drawn frame, in a fixed order: bind the target, place the camera, draw the scene, draw the
// overlay, write screenshots, swap. A minimised window has a framebuffer of zero size; the early
// return leaves the last stage times and any pending screenshot as they are.
void Viewer::RunSlot(Runtime& runtime) {
    glfwMakeContextCurrent(_window);
    ImGui::SetCurrentContext(_imgui);
    int width = 0, height = 0;
    glfwGetFramebufferSize(_window, &width, &height);
    if (width <= 0 || height <= 0)
        return; // minimised
    // From here until the screenshots are written, Capture reads a shown window's back buffer.
    _inFrame = true;
    const ViewRect view = BeginSceneTarget(width, height);

    Scene& scene = runtime.scene();
    if (_followTable)
        FrameTable(scene);
    using StageClock = std::chrono::steady_clock;
    // Returns the milliseconds since `since` and restarts it, so consecutive calls measure
    // adjoining stages. glFinish waits for the driver to complete the work queued so far; without
    // it the clock covers mostly the queuing.
    const auto stageEnd = [this](StageClock::time_point& since) {
        if (_options.timeStages)
            glFinish();
        const StageClock::time_point now = StageClock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - since).count();
        since = now;
        return ms;
    };
    StageClock::time_point since = StageClock::now();
    // Read after FrameTable, so the eye and the view matrix belong to the same camera pose.
    const Vector3 eye = _camera.Object(scene).transform().position();
    _renderer->Draw(runtime, _camera.ViewMatrix(scene), _camera.ProjectionMatrix(view.width / view.height),
                    eye);
    // The scene was limited to its own rectangle; the labels and panels need the whole
    // framebuffer.
    glViewport(0, 0, width, height);
    _stageTimes.scene = stageEnd(since);

    DrawOverlay(runtime, view);
    // Set before the screenshots are written, because Capture returns an empty picture until then.
    _drawn = true;
    _stageTimes.overlay = stageEnd(since);

    WriteScreenshots(runtime);
    _inFrame = false;

    if (_options.visible)
        glfwSwapBuffers(_window);
    _stageTimes.present = stageEnd(since);
}

// Returns the scene's rectangle in window coordinates, while the viewport it sets is in
// framebuffer pixels; the two differ on a scaled display.
Viewer::ViewRect Viewer::BeginSceneTarget(int width, int height) {
    // A shown window draws straight into its back buffer: a copy from an off-screen buffer would cost a
    // software renderer a pass over every pixel and a wait for the scene before it. A hidden window's own
    // buffer may not be there to draw in.
    if (_options.visible) {
        _targetWidth = width;
        _targetHeight = height;
    } else {
        EnsureTarget(width, height);
    }
    BindTarget();
    // The scene only where no panel covers it: the panels' pixels would be drawn for nothing.
    const ViewRect view = SceneView();
    int windowWidth = 0, windowHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    const float scale = windowWidth > 0 ? static_cast<float>(width) / static_cast<float>(windowWidth) : 1.0f;
    // OpenGL counts y from the bottom, so the rectangle's lower edge is taken from the height. In
    // a 1280 × 720 window with a 2560 × 1440 framebuffer the scale is 2; a view from y 20 with
    // height 505.6 ends at 525.6, so the viewport starts at 1440 - 1051 = 389.
    glViewport(static_cast<int>(view.x * scale), height - static_cast<int>((view.y + view.height) * scale),
               static_cast<int>(view.width * scale), static_cast<int>(view.height * scale));
    return view;
}

// Before the swap, while the frame is still in the buffer it was drawn in.
void Viewer::WriteScreenshots(Runtime& runtime) {
    // The configured shot is taken on the one frame whose count equals the option; a negative
    // option counts as frame 0.
    if (!_options.screenshotPath.empty() &&
        runtime.time().frameCount == static_cast<uint64_t>(std::max(_options.screenshotFrame, 0L)))
        SaveScreenshot(_options.screenshotPath);
    // The path is emptied before the write starts, so a write that fails is not tried again on
    // each later frame.
    if (!_pendingScreenshot.empty())
        SaveScreenshot(std::exchange(_pendingScreenshot, {}));
}

// Framebuffer 0 is the window's own.
void Viewer::BindTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, _options.visible ? 0 : _framebuffer);
}

// The labels, ball numbers, panels and status line over the drawn scene.
void Viewer::DrawOverlay(Runtime& runtime, const ViewRect& view) {
    // The backends' new-frame calls come first: they give ImGui the window size, the input and the
    // time that NewFrame uses.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // Kept for the next frame as well, since SceneView needs the menu bar's height before ImGui
    // has begun that frame. Until the first overlay it is 0.
    _menuHeight = ImGui::GetFrameHeight();
    DrawLabels(runtime, view);
    DrawBallNumbers(runtime, view);
    if (_panelsShown)
        DrawPanels(runtime);
    DrawStatus(runtime);
    ImGui::Render();
    // Bound again so that the overlay lands in the scene's buffer whatever was bound in between.
    BindTarget();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Computed anew from the window size on each call, for drawing and for the mouse alike. The size
// is taken as at least 1 × 1, so that the aspect ratio divides by something above zero.
Viewer::ViewRect Viewer::SceneView() const {
    int windowWidth = 0, windowHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    const ImVec2 display(static_cast<float>(std::max(windowWidth, 1)),
                         static_cast<float>(std::max(windowHeight, 1)));
    if (!_panelsShown)
        return {0, 0, display.x, display.y};
    const PanelLayout layout = Layout(display);
    const float width = display.x - layout.left - layout.right,
                height = display.y - layout.top - layout.bottom;
    // The side columns have minimum widths of 220 and 300: a window 560 wide would leave 40 for
    // the scene, so the scene takes the whole window instead.
    if (width < 64 || height < 64)
        return {0, 0, display.x, display.y}; // a window too small for the layout: the scene under the panels
    return {layout.left, layout.top, width, height};
}

// The camera projects into a picture of the view's size, starting at 0, 0; adding the view's
// corner turns that into window coordinates. None passes through for a point behind the camera.
std::optional<Vector2> Viewer::ToWindow(Scene& scene, const Vector3& world, const ViewRect& view) {
    const auto at = _camera.WorldToScreen(scene, world, view.width, view.height);
    if (!at)
        return std::nullopt;
    return Vector2{at->x + view.x, at->y + view.y};
}

// Uses ImGui's background list, which lies over the scene and under every panel. Each text is
// centred on its object's projected position and keeps its size in pixels at any distance.
void Viewer::DrawLabels(Runtime& runtime, const ViewRect& view) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    Scene& scene = runtime.scene();
    for (SceneObject* root : scene.roots())
        SceneRenderer::ForEachActive(*root, [&](SceneObject& object) {
            const Text* text = object.GetComponent<Text>();
            if (!text || !text->enabled() || text->text.empty())
                return;
            const auto at = ToWindow(scene, object.transform().position(), view);
            if (!at)
                return;
            const float size = static_cast<float>(std::clamp(text->fontSize, 6, 96));
            // The huge wrap limit and the zero wrap width keep the text from being cut or wrapped,
            // so the extent is that of the text as drawn.
            const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, text->text.c_str());
            draw->AddText(ImGui::GetFont(), size, ImVec2(at->x - extent.x * 0.5f, at->y - extent.y * 0.5f),
                          ToImGui(text->color), text->text.c_str());
        });
}

// Draws a disc and a number at each circle that faces the camera. Sizes are taken in window
// pixels, so they follow distance, field of view and window size together.
void Viewer::DrawBallNumbers(Runtime& runtime, const ViewRect& view) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    Scene& scene = runtime.scene();
    const Transform& camera = _camera.Object(scene).transform();
    for (const SceneRenderer::BallNumber& ball : _renderer->ballNumbers()) {
        const Vector3 outward = ball.circle - ball.centre;
        const float radius = outward.Magnitude();
        // Dividing the dot product by both lengths gives the cosine of the angle between the
        // circle's outward direction and the eye. The limit of 0.4 is about 66 degrees, so a
        // circle near the ball's outline is left out too. The zero radius is tested first because
        // it has no direction.
        const Vector3 toEye = camera.position() - ball.circle;
        // Only the circle turned towards the camera: the far one is hidden by its own ball.
        if (radius <= 0 || Vector3::Dot(outward, toEye) < 0.4f * radius * toEye.Magnitude())
            continue;
        const auto at = ToWindow(scene, ball.circle, view);
        const auto middle = ToWindow(scene, ball.centre, view);
        // A point one radius along the camera's right, so its distance from the middle on screen
        // is the ball's radius in pixels however the ball has rolled.
        const auto edge = ToWindow(scene, ball.centre + camera.right() * radius, view);
        if (!at || !middle || !edge)
            continue;
        // The number as large as the ball allows without covering its neighbours in a rack; too small to
        // read, it is left out.
        const float ballRadius = std::hypot(edge->x - middle->x, edge->y - middle->y);
        if (ballRadius < 5)
            continue;
        // A ball of 20 pixels radius gets a 25 pixel number and a disc of at most 16; one of 6
        // would get 7.5 and is raised to 9.
        const float size = std::clamp(ballRadius * 1.25f, 9.0f, 40.0f);
        const std::string text = std::to_string(ball.number);
        const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, text.c_str());
        draw->AddCircleFilled(ImVec2(at->x, at->y), std::min(extent.x * 0.5f + 2, ballRadius * 0.8f),
                              IM_COL32(238, 238, 238, 255));
        draw->AddText(ImGui::GetFont(), size, ImVec2(at->x - extent.x * 0.5f, at->y - extent.y * 0.5f),
                      IM_COL32(20, 20, 20, 255), text.c_str());
    }
}

bool Viewer::FrameTable(Scene& scene) {
    const std::optional<TableFraming> framing = TableFraming::Of(scene);
    if (!framing)
        return false;
    _camera.LookAt(scene, framing->eye, framing->target);
    return true;
}

// Draws the menu and then each open panel. The menu item and the window's close button both write
// the panel's own `open` flag, so either can change it.
void Viewer::DrawPanels(Runtime& runtime) {
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Panels")) {
            for (auto& panel : _panels)
                ImGui::MenuItem(panel->Title(), nullptr, &panel->open);
            ImGui::EndMenu();
        }
        ImGui::TextDisabled("Tab hides the panels");
        ImGui::EndMainMenuBar();
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The stored size starts at 0, 0, so the first pass places the panels. Later they are put back
    // in place only when the window's size changes; in between the user may drag and resize them.
    const bool relayout = display.x != _layoutSize.x || display.y != _layoutSize.y;
    _layoutSize = display;
    const PanelLayout layout = Layout(display);
    for (auto& panel : _panels) {
        if (!panel->open)
            continue;
        if (const auto place = layout.places.find(panel.get()); place != layout.places.end()) {
            const ImGuiCond when = relayout ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
            ImGui::SetNextWindowPos(place->second.first, when);
            ImGui::SetNextWindowSize(place->second.second, when);
        }
        // Begin returns false for a collapsed panel, whose contents are then skipped; End is due
        // either way.
        if (ImGui::Begin(panel->Title(), &panel->open))
            panel->Draw(*this, runtime);
        ImGui::End();
    }
}

// Pure arithmetic on the size, the menu height and the open panels, so SceneView, DrawPanels and
// DrawStatus agree on it. At 1280 × 720 the left column takes 256, the right 345.6 and the bottom
// 194.4. That space is reserved even when no panel is open there.
Viewer::PanelLayout Viewer::Layout(const ImVec2& display) const {
    // Columns at both edges, the log between them along the bottom, the view of the table in the middle.
    PanelLayout layout;
    const float top = _menuHeight; // under the menu bar
    const float gap = 4;
    layout.left = std::clamp(display.x * 0.2f, 220.0f, 340.0f);
    layout.right = std::clamp(display.x * 0.27f, 300.0f, 460.0f);
    layout.bottom = std::clamp(display.y * 0.27f, 120.0f, 320.0f);
    layout.top = top;
    // Stacks a dock's open panels and shares the height by dockShare: shares 1 and 2 in a height
    // of 600 get 200 and 400, each less the gap. Both loops skip the same panels, so with none
    // open nothing is divided by the zero total.
    auto column = [&](ViewerPanel::Dock dock, float x, float width, float bottomEdge) {
        float total = 0;
        for (const auto& panel : _panels)
            if (panel->open && panel->dock() == dock)
                total += panel->dockShare();
        float y = top + gap;
        const float height = bottomEdge - y;
        for (const auto& panel : _panels) {
            if (!panel->open || panel->dock() != dock)
                continue;
            const float h = height * panel->dockShare() / total;
            layout.places[panel.get()] = {ImVec2(x, y), ImVec2(width, h - gap)};
            y += h;
        }
    };
    column(ViewerPanel::Dock::Left, gap, layout.left - 2 * gap, display.y - gap);
    column(ViewerPanel::Dock::Right, display.x - layout.right + gap, layout.right - 2 * gap, display.y - gap);
    const float middle = display.x - layout.left - layout.right;
    // Open panels docked at the bottom all get this same rectangle.
    for (const auto& panel : _panels)
        if (panel->open && panel->dock() == ViewerPanel::Dock::Bottom)
            layout.places[panel.get()] = {ImVec2(layout.left + gap, display.y - layout.bottom),
                                          ImVec2(middle - 2 * gap, layout.bottom - gap)};
    return layout;
}

void Viewer::DrawStatus(Runtime& runtime) {
    // At the top of the view, between the panel columns when they show, so that no panel covers it.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // With the panels hidden the layout is all zeros, so the line is centred on the whole window.
    const PanelLayout layout = _panelsShown ? Layout(display) : PanelLayout{};
    ImGui::SetNextWindowPos(
        ImVec2(layout.left + (display.x - layout.left - layout.right) * 0.5f, layout.top + 6),
        ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(0.45f);
    // NoInputs lets clicks and the wheel through to the scene beneath, and the window sizes itself
    // to its text.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##status", nullptr, flags)) {
        ImGui::Text("t %.2f s  frame %llu  %.0f fps", runtime.time().time,
                    static_cast<unsigned long long>(runtime.time().frameCount), ImGui::GetIO().Framerate);
        ImGui::TextDisabled("pointer aims, Space strikes at %.0f m/s (1-9), click presses",
                            static_cast<double>(_cue.speed));
        ImGui::TextDisabled("right drag looks, W A S D Q E fly, F frames the table, Tab panels");
        // Passed as an argument and not as the format, so a percent sign in a path or error is
        // shown as it is.
        if (!_status.empty())
            ImGui::Text("%s", _status.c_str());
    }
    ImGui::End();
}

// Compares the key with the list of keys seen down at earlier calls, so a held key gives true once
// and can do so again after a call has seen it released. The first call takes the press: a second
// call for the same key in that frame gives false.
bool Viewer::KeyPressed(int key) {
    const bool down = glfwGetKey(_window, key) == GLFW_PRESS;
    const auto it = std::find(_keysDown.begin(), _keysDown.end(), key);
    if (!down) {
        if (it != _keysDown.end())
            _keysDown.erase(it);
        return false;
    }
    if (it != _keysDown.end())
        return false;
    _keysDown.push_back(key);
    return true;
}

// Several wheel events can arrive in one poll; they add up here until HandleMouse uses them.
void Viewer::HandleScroll(float amount) {
    _scroll += amount;
}

void Viewer::HandleInput(Runtime& runtime) {
    glfwMakeContextCurrent(_window);
    ImGui::SetCurrentContext(_imgui);
    // Runs the callbacks, so the scroll amount and the key states are fresh for the handlers
    // below.
    glfwPollEvents();
    if (glfwWindowShouldClose(_window))
        runtime.RequestQuit();
    // The capture flags are those ImGui worked out at its last NewFrame. While a text field has
    // the keyboard, typing must not fly the camera or strike.
    if (!ImGui::GetIO().WantCaptureKeyboard)
        HandleKeys(runtime);
    HandleMouse(runtime);
}

void Viewer::HandleKeys(Runtime& runtime) {
    Scene& scene = runtime.scene();
    // Capped so that a long stall does not throw the camera far: after two seconds' pause a step
    // is at most 0.12 m, or 0.48 m with Shift.
    const float dt = std::min(runtime.time().unscaledDeltaTime, 0.1f);
    Vector3 move;
    if (glfwGetKey(_window, GLFW_KEY_W) == GLFW_PRESS)
        move.z += 1;
    if (glfwGetKey(_window, GLFW_KEY_S) == GLFW_PRESS)
        move.z -= 1;
    if (glfwGetKey(_window, GLFW_KEY_D) == GLFW_PRESS)
        move.x += 1;
    if (glfwGetKey(_window, GLFW_KEY_A) == GLFW_PRESS)
        move.x -= 1;
    if (glfwGetKey(_window, GLFW_KEY_E) == GLFW_PRESS)
        move.y += 1;
    if (glfwGetKey(_window, GLFW_KEY_Q) == GLFW_PRESS)
        move.y -= 1;
    const bool fast = glfwGetKey(_window, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS;
    // Opposite keys cancel to zero and then leave table following on. Normalising keeps a diagonal
    // as fast as a single axis.
    if (move.Magnitude() > 0) {
        _camera.Move(scene, move.Normalized() * (fast ? 4.0f : 1.2f) * dt);
        _followTable = false;
    }
    if (KeyPressed(GLFW_KEY_F))
        _status =
            FrameTable(scene) ? "framed the table" : "no table (no ball tagged \"CueBall\") to frame";
    if (KeyPressed(GLFW_KEY_TAB))
        _panelsShown = !_panelsShown;
    for (int n = 1; n <= 9; ++n)
        if (KeyPressed(GLFW_KEY_0 + n))
            _cue.speed = static_cast<float>(n);
    // The status shows either the speed used or the reason the cue control left in lastError.
    if (KeyPressed(GLFW_KEY_SPACE))
        _status = _cue.Strike(runtime) ? fmt::format("struck at {0} m/s", _cue.speed)
                                       : "cannot strike: " + _cue.lastError;
    if (KeyPressed(GLFW_KEY_F12)) // written as the next frame is drawn, before it is shown
        _pendingScreenshot = fmt::format("lumora-screenshot-{0}.png", ++_screenshots);
}

void Viewer::HandleMouse(Runtime& runtime) {
    const ImGuiIO& io = ImGui::GetIO();
    Scene& scene = runtime.scene();
    double x = 0, y = 0;
    glfwGetCursorPos(_window, &x, &y);
    const bool rightDown = glfwGetMouseButton(_window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
    // A drag must begin outside the panels, but once begun it goes on over them until the button
    // is released.
    if (rightDown && !_looking && !io.WantCaptureMouse)
        _looking = true;
    if (!rightDown)
        _looking = false;
    // 0.2 degrees a pixel, so a drag of 100 pixels turns the camera by 20 degrees.
    if (_looking && (x != _lastCursorX || y != _lastCursorY)) {
        _camera.Turn(scene, static_cast<float>(x - _lastCursorX) * 0.2f,
                     static_cast<float>(y - _lastCursorY) * 0.2f);
        _followTable = false;
    }
    // Updated on every call, dragging or not, so a new drag starts from the current position and
    // the view does not jump.
    _lastCursorX = x;
    _lastCursorY = y;
    if (_scroll != 0 && !io.WantCaptureMouse) {
        _camera.Move(scene, {0, 0, _scroll * 0.15f});
        _followTable = false;
    }
    // Cleared even when a panel took the wheel; otherwise scrolling a panel would move the camera
    // once the pointer left it.
    _scroll = 0;

    const bool hovered = glfwGetWindowAttrib(_window, GLFW_HOVERED) == GLFW_TRUE;
    const ViewRect view = SceneView();
    // Built after the camera has moved, so it fits the pose this frame's input left. The cursor is
    // shifted to the view's corner, the reverse of ToWindow.
    const Ray ray = _camera.ScreenRay(scene, static_cast<float>(x) - view.x, static_cast<float>(y) - view.y,
                                      view.width, view.height);
    HandleClick(runtime, ray);
    // The cue holds its aim while the pointer is outside the window, over a panel or turning the
    // camera.
    if (_cue.follow && hovered && !_looking && !io.WantCaptureMouse) {
        if (_cue.FindCue(scene))
            _cue.AimAt(runtime, ray);
    }
}

// Acts only on a change against `_pointerDown`, which records a press that was really passed on. A
// press that a panel took leaves it false, so its release is not passed on either.
void Viewer::HandleClick(Runtime& runtime, const Ray& ray) {
    // A press over a panel is the panel's; the release goes to the pointer whenever it pressed.
    const bool down = glfwGetMouseButton(_window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    PointerInput* pointer = PointerInput::Of(runtime);
    if (!pointer || down == _pointerDown)
        return;
    if (down && !ImGui::GetIO().WantCaptureMouse) {
        pointer->Press(ray);
        _pointerDown = true;
    } else if (!down) {
        pointer->Release(ray);
        _pointerDown = false;
    }
}

// Reads pixels back from OpenGL and turns them into top-down, opaque RGBA. It can be called inside
// a frame or between frames; `_inFrame` selects the buffer.
Screenshot Viewer::Capture() {
    Screenshot shot;
    if (!_drawn)
        return shot;
    glfwMakeContextCurrent(_window);
    shot.width = _targetWidth;
    shot.height = _targetHeight;
    // Widened before multiplying, so that the byte count is not computed in int.
    shot.rgba.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 4);
    // A shown window's frame is in its back buffer until it is shown, then in the front one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _options.visible ? 0 : _framebuffer);
    if (_options.visible)
        glReadBuffer(_inFrame ? GL_BACK : GL_FRONT);
    // No padding after a row, so each row is exactly width × 4 bytes, as the flip below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
    if (_options.visible)
        glReadBuffer(GL_BACK);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // OpenGL's rows run bottom up.
    const size_t row = static_cast<size_t>(shot.width) * 4;
    std::vector<uint8_t> swap(row);
    // Swaps rows from the outside in; with five rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (int top = 0, bottom = shot.height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = shot.rgba.data() + static_cast<size_t>(top) * row;
        uint8_t* b = shot.rgba.data() + static_cast<size_t>(bottom) * row;
        std::copy(a, a + row, swap.data());
        std::copy(b, b + row, a);
        std::copy(swap.data(), swap.data() + row, b);
    }
    // Opaque, as shown: what blending left in the alpha channel is not part of the picture.
    for (size_t i = 3; i < shot.rgba.size(); i += 4)
        shot.rgba[i] = 255;
    return shot;
}

// Runs in the middle of a drawn frame, so an exception from capturing or writing is logged here
// and the frame goes on to its swap; the status line then keeps its old text.
void Viewer::SaveScreenshot(const std::string& path) {
    try {
        Capture().WritePng(path);
        _status = "screenshot " + path;
        Log::Info("viewer: screenshot written to {0}", path);
    } catch (const std::exception& e) {
        Log::Error("viewer: {0}", e.what());
    }
}

} // namespace Engine
