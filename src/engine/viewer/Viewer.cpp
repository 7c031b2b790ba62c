/*
 * Runs a desktop window over a runtime: an input service turns mouse and keyboard into camera
 * moves and cue actions in the Input slot, and the viewer itself draws in the Present slot. The
 * scene goes into an off-screen framebuffer, labels, panels and status line go over it through
 * ImGui, and a visible window then gets a copy. Screenshots read the off-screen buffer, so they
 * work with a hidden window too. Input and drawing share the camera, the cue and the status text.
 * OpenGL and ImGui each work on a current context, so HandleInput and RunSlot first select this
 * viewer's own.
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

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Engine {

namespace {

// GLFW is process-wide: initialised with the first viewer, ended with the last.
int g_viewers = 0;
// GLFW's failing calls return only null or false, so the callback leaves the reason here. The
// constructor clears it before creating the window, which keeps an older message out of the new
// error.
std::string g_glfwError;

void OnGlfwError(int code, const char* description) {
    g_glfwError = fmt::format("{0} (GLFW error {1:#x})", description ? description : "unknown", code);
}

// GLFW reports the wheel only through a callback. The amount is gathered in the viewer until
// HandleInput uses it.
void OnScroll(GLFWwindow* window, double, double y) {
    if (auto* viewer = static_cast<Viewer*>(glfwGetWindowUserPointer(window)))
        viewer->HandleScroll(static_cast<float>(y));
}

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
    void RunSlot(Runtime& runtime) override {
        if (*viewer)
            (*viewer)->HandleInput(runtime);
    }
    // Shares the holder rather than the viewer: the holder lives on with this service, while the
    // Viewer* inside turns null when the viewer goes.
    std::shared_ptr<Viewer*> viewer;
};

// The viewer goes in first because the input service takes its _self. Ownership passes to the
// runtime, so the returned reference is good only while the runtime keeps the service.
Viewer& Viewer::Install(Runtime& runtime, const ViewerOptions& options) {
    ENGINE_ASSERT(!Of(runtime), "Viewer::Install: this runtime already has a viewer");
    auto viewer = std::unique_ptr<Viewer>(new Viewer(runtime, options));
    Viewer& installed = runtime.AddService(std::move(viewer));
    // The mouse's presses go to colliders through the pointer, which dispatches them in the same Input slot.
    PointerInput::Install(runtime);
    runtime.AddService(std::make_unique<ViewerInputService>(installed._self));
    return installed;
}

Viewer* Viewer::Of(const Runtime& runtime) {
    return runtime.FindService<Viewer>();
}

// The order matters: error callback, GLFW, window with its current context, ImGui, and only then
// the renderer, which needs a current context from its construction on.
Viewer::Viewer(Runtime& runtime, const ViewerOptions& options)
    : RuntimeService(Slot::Present), _options(options), _camera(options.fieldOfView),
      _panelsShown(options.panels) {
    glfwSetErrorCallback(OnGlfwError);
    if (g_viewers == 0) {
        g_glfwError.clear();
        if (!glfwInit())
            throw EngineError("viewer: cannot open a window: " + g_glfwError +
                              "; run on a desktop, set DISPLAY, or run under xvfb-run");
    }
    // Counted only once GLFW runs, so after a failed start the next viewer tries to initialise it
    // again.
    ++g_viewers;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // macOS gives a 3.3 core context only when forward compatibility is asked for as well.
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    g_glfwError.clear();
    _window = glfwCreateWindow(std::max(options.width, 64), std::max(options.height, 64),
                               options.title.c_str(), nullptr, nullptr);
    if (!_window) {
        // A constructor that throws gets no destructor call, so the count is given back here.
        if (--g_viewers == 0)
            glfwTerminate();
        throw EngineError("viewer: cannot open an OpenGL 3.3 window: " + g_glfwError);
    }
    glfwMakeContextCurrent(_window);
    glfwSwapInterval(0); // Runtime::Run paces the frames
    glfwSetWindowUserPointer(_window, this);
    glfwSetScrollCallback(_window, OnScroll); // before ImGui, which chains to it

    _imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(_imgui);
    ImGui::GetIO().IniFilename = nullptr; // no imgui.ini left in the working folder
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(_window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    _renderer = std::make_unique<SceneRenderer>();
    // DrawPanels places panels by their index, so hierarchy, inspector and log must stay the first
    // three, in this order.
    _panels.push_back(std::make_unique<HierarchyPanel>());
    _panels.push_back(std::make_unique<InspectorPanel>());
    _panels.push_back(std::make_unique<LogPanel>());
    _panels.push_back(std::make_unique<HeadsetPanel>());
    _panels.back()->open = false; // in the Panels menu
    Log::Info("viewer: {0} × {1} window, OpenGL {2}", options.width, options.height,
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    (void)runtime;
}

// Undoes the constructor in reverse while the window still exists: deleting OpenGL objects needs
// their context current, and the ImGui backends must shut down before the ImGui context they
// belong to is destroyed.
Viewer::~Viewer() {
    *_self = nullptr;
    glfwMakeContextCurrent(_window);
    _panels.clear();
    _renderer.reset();
    // Zero until the first frame is drawn, in which case there are no buffers to delete.
    if (_framebuffer) {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_colorBuffer);
        glDeleteRenderbuffers(1, &_depthBuffer);
    }
    ImGui::SetCurrentContext(_imgui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(_imgui);
    glfwDestroyWindow(_window);
    if (--g_viewers == 0)
        glfwTerminate();
}

// The list holds pointers, so the returned reference stays good when more panels are added.
ViewerPanel& Viewer::AddPanel(std::unique_ptr<ViewerPanel> panel) {
    ENGINE_ASSERT(panel != nullptr, "Viewer::AddPanel: null panel");
    _panels.push_back(std::move(panel));
    return *_panels.back();
}

// Makes the framebuffer and its two renderbuffers once; a change of size only gives them new
// storage under the same names. The size is recorded last, after the completeness check, so a
// refused size is tried again on the next call with it.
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
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw EngineError("viewer: the OpenGL driver refused an off-screen buffer of " +
                          std::to_string(width) + " × " + std::to_string(height));
    _targetWidth = width;
    _targetHeight = height;
}

void Viewer::RunSlot(Runtime& runtime) {
    glfwMakeContextCurrent(_window);
    ImGui::SetCurrentContext(_imgui);
    int width = 0, height = 0;
    // Pixels, not screen coordinates: on a high-density display a 1280 wide window may have 2560
    // of them. The scene is drawn in pixels, while labels and the cursor use the window's size
    // from glfwGetWindowSize.
    glfwGetFramebufferSize(_window, &width, &height);
    if (width <= 0 || height <= 0)
        return; // minimised
    EnsureTarget(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glViewport(0, 0, width, height);

    Scene& scene = runtime.scene();
    const Vector3 eye = _camera.Object(scene).transform().position();
    _renderer->Draw(runtime, _camera.ViewMatrix(scene),
                    _camera.ProjectionMatrix(static_cast<float>(width) / static_cast<float>(height)), eye);

    // Both backends prepare their data for the frame before ImGui::NewFrame reads it.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    int windowWidth = 0, windowHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    DrawLabels(runtime, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    if (_panelsShown)
        DrawPanels(runtime);
    DrawStatus(runtime);
    ImGui::Render();
    // Bound again so that the overlay lands in the off-screen picture, whatever was bound while
    // the panels drew; screenshots therefore show it too.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    _drawn = true;

    // Tested for equality, so one file is written and not one a frame. A negative frame number
    // counts as 0.
    if (!_options.screenshotPath.empty() &&
        runtime.time().frameCount == static_cast<uint64_t>(std::max(_options.screenshotFrame, 0L)))
        SaveScreenshot(_options.screenshotPath);

    if (_options.visible) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Source and destination have the same size, so this copies pixel for pixel without
        // scaling.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glfwSwapBuffers(_window);
    }
}

// Draws each Text centred on its object's projected position, at a size that does not shrink with
// distance. ImGui's background list lies over the scene but under the panels. A window of no
// height is harmless to the aspect, which WorldToScreen bounds.
void Viewer::DrawLabels(Runtime& runtime, float width, float height) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    Scene& scene = runtime.scene();
    for (SceneObject* root : scene.roots())
        SceneRenderer::ForEachActive(*root, [&](SceneObject& object) {
            // A return here skips this object's label only; ForEachActive still goes on to its
            // children.
            const Text* text = object.GetComponent<Text>();
            if (!text || !text->enabled() || text->text.empty())
                return;
            const auto at = _camera.WorldToScreen(scene, object.transform().position(), width, height);
            if (!at)
                return;
            const float size = static_cast<float>(std::clamp(text->fontSize, 6, 96));
            // The huge maximum width and the wrap width of 0 measure the text unwrapped. An extent
            // of 80 × 20 around (400, 300) puts its top left at (360, 290).
            const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, text->text.c_str());
            draw->AddText(ImGui::GetFont(), size, ImVec2(at->x - extent.x * 0.5f, at->y - extent.y * 0.5f),
                          ToImGui(text->color), text->text.c_str());
        });
}

void Viewer::DrawPanels(Runtime& runtime) {
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Panels")) {
            // The menu and the window's close button switch the same flag, so a closed panel can
            // be opened again here.
            for (auto& panel : _panels)
                ImGui::MenuItem(panel->Title(), nullptr, &panel->open);
            ImGui::EndMenu();
        }
        ImGui::TextDisabled("Tab hides the panels");
        ImGui::EndMainMenuBar();
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    int index = 0;
    for (auto& panel : _panels) {
        if (!panel->open) {
            // Closed panels count as well, so a panel's first place does not depend on which
            // others are open.
            ++index;
            continue;
        }
        // First placement: hierarchy left, inspector right, log along the bottom, the app's panels cascaded.
        ImVec2 pos(10, 30), size(260, display.y * 0.6f);
        if (index == 1) {
            pos = ImVec2(display.x - 370, 30);
            size = ImVec2(360, display.y * 0.6f);
        } else if (index == 2) {
            // On a display 1000 high the hierarchy spans 30 to 630 and the log 680 to 990, which
            // leaves a gap between them.
            pos = ImVec2(10, display.y * 0.65f + 30);
            size = ImVec2(display.x * 0.55f, display.y * 0.35f - 40);
        } else if (index > 2) {
            // Index 3 starts at (290, 40), index 4 at (320, 70), and so on, each title bar staying
            // in reach.
            pos = ImVec2(290 + 30.0f * static_cast<float>(index - 3),
                         40 + 30.0f * static_cast<float>(index - 3));
            size = ImVec2(340, 300);
        }
        // Applies only to a window ImGui has no settings for; after that the user's own moves and
        // sizes stand.
        ImGui::SetNextWindowPos(pos, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
        if (ImGui::Begin(panel->Title(), &panel->open))
            panel->Draw(*this, runtime);
        // Needed even when Begin returns false for a collapsed window, as ImGui pairs the two
        // calls.
        ImGui::End();
        ++index;
    }
}

void Viewer::DrawStatus(Runtime& runtime) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (1, 1) pins the bottom right corner, so the window grows left and up as its text
    // gets longer.
    ImGui::SetNextWindowPos(ImVec2(display.x - 10, display.y - 10), ImGuiCond_Always, ImVec2(1, 1));
    ImGui::SetNextWindowBgAlpha(0.45f);
    // NoInputs lets the mouse through, so the status line does not block aiming or looking.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##status", nullptr, flags)) {
        ImGui::Text("t %.2f s  frame %llu  %.0f fps", runtime.time().time,
                    static_cast<unsigned long long>(runtime.time().frameCount), ImGui::GetIO().Framerate);
        ImGui::TextDisabled(
            "right drag look, WASD QE fly, pointer aims, Space strikes at %.0f m/s (1-9), Tab panels",
            static_cast<double>(_cue.speed));
        // Passed as an argument, not as the format, because a path or message may hold a percent
        // sign.
        if (!_status.empty())
            ImGui::Text("%s", _status.c_str());
    }
    ImGui::End();
}

// True once for each press: the first call that finds the key down remembers it, and later calls
// return false until one sees it up. A release is noticed only by a call, so ask for a key every
// frame.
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

void Viewer::HandleScroll(float amount) {
    _scroll += amount;
}

void Viewer::HandleInput(Runtime& runtime) {
    glfwMakeContextCurrent(_window);
    ImGui::SetCurrentContext(_imgui);
    // Runs the scroll callback, so _scroll is up to date before it is read below.
    glfwPollEvents();
    if (glfwWindowShouldClose(_window))
        runtime.RequestQuit();
    // ImGui sets its capture flags in NewFrame, so these are from the last drawn frame.
    const ImGuiIO& io = ImGui::GetIO();
    Scene& scene = runtime.scene();
    // Unscaled, so flying works when game time is slowed or stopped. The cap keeps a stall from
    // throwing the camera: after 2 s it flies 0.12 m at 1.2 m/s, not 2.4 m.
    const float dt = std::min(runtime.time().unscaledDeltaTime, 0.1f);

    if (!io.WantCaptureKeyboard) {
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
        // Normalising keeps W with D from being faster than W alone. Opposite keys cancel to zero,
        // which has no direction and is skipped.
        if (move.Magnitude() > 0)
            _camera.Move(scene, move.Normalized() * (fast ? 4.0f : 1.2f) * dt);
        if (KeyPressed(GLFW_KEY_TAB))
            _panelsShown = !_panelsShown;
        // GLFW numbers the digit keys in sequence, so key 3 is GLFW_KEY_0 + 3 and sets 3 m/s.
        for (int n = 1; n <= 9; ++n)
            if (KeyPressed(GLFW_KEY_0 + n))
                _cue.speed = static_cast<float>(n);
        if (KeyPressed(GLFW_KEY_SPACE))
            _status = _cue.Strike(runtime) ? fmt::format("struck at {0} m/s", _cue.speed)
                                           : "cannot strike: " + _cue.lastError;
        // Input comes before drawing, so this saves the last finished frame.
        if (KeyPressed(GLFW_KEY_F12))
            SaveScreenshot(fmt::format("lumora-screenshot-{0}.png", ++_screenshots));
    }

    double x = 0, y = 0;
    glfwGetCursorPos(_window, &x, &y);
    const bool rightDown = glfwGetMouseButton(_window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
    // Only the start of a look asks ImGui; once begun, the drag goes on even across a panel.
    if (rightDown && !_looking && !io.WantCaptureMouse)
        _looking = true;
    if (!rightDown)
        _looking = false;
    // 0.2 degrees for each unit of cursor travel: 100 to the right turns 20 degrees. Cursor y
    // grows downwards, which matches positive pitch looking down.
    if (_looking)
        _camera.Turn(scene, static_cast<float>(x - _lastCursorX) * 0.2f,
                     static_cast<float>(y - _lastCursorY) * 0.2f);
    // Kept up to date when not looking too, so a new look does not jump by the distance travelled
    // since the last one.
    _lastCursorX = x;
    _lastCursorY = y;
    if (_scroll != 0 && !io.WantCaptureMouse)
        _camera.Move(scene, {0, 0, _scroll * 0.15f});
    // Cleared even when a panel took the wheel, or the camera would lurch once the cursor left it.
    _scroll = 0;

    int windowWidth = 0, windowHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    const bool hovered = glfwGetWindowAttrib(_window, GLFW_HOVERED) == GLFW_TRUE;
    // Aiming rests while the mouse is looking around, over a panel or outside the window. Cursor
    // and window size share screen coordinates, as ScreenRay requires.
    if (_cue.follow && hovered && !_looking && !io.WantCaptureMouse && windowWidth > 0 && windowHeight > 0) {
        const Ray ray = _camera.ScreenRay(scene, static_cast<float>(x), static_cast<float>(y),
                                          static_cast<float>(windowWidth), static_cast<float>(windowHeight));
        if (_cue.FindCue(scene))
            _cue.AimAt(runtime, ray);
    }
}

// Before the first drawn frame this returns an empty Screenshot, which WritePng turns into an
// error.
Screenshot Viewer::Capture() {
    Screenshot shot;
    if (!_drawn)
        return shot;
    glfwMakeContextCurrent(_window);
    // The size the buffer was drawn at, not the window's present one, which may have changed
    // since.
    shot.width = _targetWidth;
    shot.height = _targetHeight;
    shot.rgba.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // OpenGL's rows run bottom up.
    const size_t row = static_cast<size_t>(shot.width) * 4;
    std::vector<uint8_t> swap(row);
    // Swaps rows in place from both ends. With 5 rows it swaps 0 with 4 and 1 with 3, and row 2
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

// A failure is logged and goes no further, so a bad path does not end the run; the status line
// then keeps its former text.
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
