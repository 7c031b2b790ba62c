#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/RuntimeService.h"
#include "engine/viewer/CueControl.h"
#include "engine/viewer/Screenshot.h"
#include "engine/viewer/ViewCamera.h"
#include "engine/viewer/ViewerOptions.h"
#include "engine/viewer/ViewerPanel.h"

#include <imgui.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct GLFWwindow;
struct ImGuiContext;

namespace Engine {

class Runtime;
class Scene;
class SceneRenderer;
struct Ray;

// The desktop window of a runtime: a GLFW window with an OpenGL 3.3 context and Dear ImGui, presenting
// what the frame produced in the Present slot, and a small service in the Input slot that reads the mouse
// and keys before the frame's behaviours run.
//
// Each frame draws the scene (SceneRenderer) from the desktop camera ("MainCamera", ViewCamera), the UI
// texts as labels at their objects, then the panels: a shown window straight into its back buffer, a hidden
// one into an off-screen buffer; Capture and the screenshots read the frame from there.
//
// Controls: right mouse drag looks around; W A S D fly, Q E down and up, Shift faster, the wheel moves
// forward and back; the pointer aims the desktop cue (CueControl), Space strikes, 1 to 9 set the strike
// speed in m/s; a left press and release go to the collider under the pointer (PointerInput, installed
// with the viewer); Tab shows or hides the panels; F12 writes a screenshot into the working folder. Closing
// the window asks the runtime to quit.
//
// Main thread only, like the runtime. Several viewers may exist one after another in a process.
class Viewer : public RuntimeService {
public:
    // Opens the window and installs the viewer on `runtime` (Present, and its input service in Input);
    // the runtime owns it. Throws EngineError naming the reason when no window can be opened (no display).
    static Viewer& Install(Runtime& runtime, const ViewerOptions& options = {});
    // The viewer installed on `runtime`, or null.
    static Viewer* Of(const Runtime& runtime);

    ~Viewer() override;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    void RunSlot(Runtime& runtime) override;

    // Panels: the viewer's own (hierarchy, inspector, log) and those the app adds; drawn in that order.
    ViewerPanel& AddPanel(std::unique_ptr<ViewerPanel> panel);
    const std::vector<std::unique_ptr<ViewerPanel>>& panels() const { return _panels; }
    bool panelsShown() const { return _panelsShown; }
    void ShowPanels(bool shown) { _panelsShown = shown; }

    ViewCamera& camera() { return _camera; }
    CueControl& cue() { return _cue; }
    SceneRenderer& renderer() { return *_renderer; }
    const ViewerOptions& options() const { return _options; }

    // The object the hierarchy selected and the inspector shows.
    const Ref<SceneObject>& selection() const { return _selection; }
    void Select(SceneObject* object) { _selection = object; }

    // Milliseconds of the last drawn frame by stage: the scene, the labels and panels (building and drawing
    // them), and showing it (the swap). With ViewerOptions::timeStages only;
    // otherwise the driver may still be drawing when a stage's clock stops.
    struct StageTimes {
        double scene = 0, overlay = 0, present = 0;
    };
    const StageTimes& stageTimes() const { return _stageTimes; }

    // The last drawn frame as it was shown (scene, labels and panels); empty before the first.
    Screenshot Capture();
    // Size of the drawn picture in pixels.
    int width() const { return _targetWidth; }
    int height() const { return _targetHeight; }

    // Points the camera where a player stands at the scene's pool table (TableFraming); false, leaving the
    // camera, when the scene has none.
    bool FrameTable(Scene& scene);
    // Whether each frame frames the table again (ViewerOptions::frameTable; off once the camera is flown).
    bool followsTable() const { return _followTable; }
    void FollowTable(bool follow) { _followTable = follow; }

    // Called by the input service at the start of each frame, and by the window's scroll callback.
    void HandleInput(Runtime& runtime);
    void HandleKeys(Runtime& runtime);
    void HandleMouse(Runtime& runtime);
    void HandleScroll(float amount);

private:
    Viewer(Runtime& runtime, const ViewerOptions& options);
    void LoadFont();
    void EnsureTarget(int width, int height);
    void BindTarget();
    // Where the scene shows in the window, in window coordinates: between the panel columns and above the
    // log while the panels show, else the whole window.
    struct ViewRect {
        float x = 0, y = 0, width = 1, height = 1;
    };
    void DrawOverlay(Runtime& runtime, const ViewRect& view);
    void DrawLabels(Runtime& runtime, const ViewRect& view);
    ViewRect SceneView() const;
    // Binds the buffer this frame is drawn in and limits drawing to the scene's part of the window.
    ViewRect BeginSceneTarget(int width, int height);
    void WriteScreenshots(Runtime& runtime);
    std::optional<Vector2> ToWindow(Scene& scene, const Vector3& world, const ViewRect& view);
    void DrawBallNumbers(Runtime& runtime, const ViewRect& view);
    void DrawPanels(Runtime& runtime);
    // Where each open panel goes in a window of that size, and the space the columns and the log take.
    struct PanelLayout {
        std::map<const ViewerPanel*, std::pair<ImVec2, ImVec2>> places; // position, size
        float left = 0, right = 0, bottom = 0, top = 0;
    };
    PanelLayout Layout(const ImVec2& display) const;
    void HandleClick(Runtime& runtime, const Ray& ray);
    void DrawStatus(Runtime& runtime);
    bool KeyPressed(int key); // true on the frame the key goes down
    void SaveScreenshot(const std::string& path);

    ViewerOptions _options;
    GLFWwindow* _window = nullptr;
    ImGuiContext* _imgui = nullptr;
    std::unique_ptr<SceneRenderer> _renderer;
    ViewCamera _camera;
    CueControl _cue;
    std::vector<std::unique_ptr<ViewerPanel>> _panels;
    bool _panelsShown = true;
    Ref<SceneObject> _selection;
    std::shared_ptr<Viewer*> _self = std::make_shared<Viewer*>(this); // seen by the input service

    unsigned _framebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthBuffer = 0;
    int _targetWidth = 0;
    int _targetHeight = 0;
    bool _drawn = false;
    bool _inFrame = false; // between drawing and showing: a shown window's frame is in its back buffer
    std::string _pendingScreenshot; // F12's, written with the next frame

    double _lastCursorX = 0;
    double _lastCursorY = 0;
    bool _looking = false;
    bool _pointerDown = false;
    bool _followTable = false;
    StageTimes _stageTimes;
    ImVec2 _layoutSize{0, 0};
    float _menuHeight = 0; // the main menu bar's, as ImGui last drew it
    float _scroll = 0;
    std::vector<int> _keysDown;
    std::string _status;
    int _screenshots = 0;
};

} // namespace Engine
