// A room file: loaded, then given to a scene manager whose anchors dress themselves with the shipped anchor
// templates, with the table and the reset button placed on them, for a few frames.
#include "GameWorld.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/support/Errors.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/xr/room/RoomModel.h"
#include "engine/xr/room/SceneManager.h"
#include "room_placement/ResetButtonRelocator.h"
#include "room_placement/TableRelocator.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    return 0;
}

// The runtime and scene are local to the call, so objects made for one room do not reach the next;
// the scratch file is rewritten each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    const auto file = Fuzz::Scratch() / "room.json";
    Fuzz::WriteFile(file, text);

    Engine::RoomModel room;
    try {
        room = Engine::RoomModel::Load(file);
    } catch (const Engine::LoadError&) {
        // A LoadError is the accepted way to refuse a file; an exception of another type is not
        // caught here and leaves the function.
        return 0;
    }
    try {
        auto runtime = Fuzz::MakeRuntime();
        Engine::Scene& scene = runtime->scene();
        auto& manager = scene.CreateObject("Room").AddComponent<Engine::SceneManager>();
        manager.planePrefab = runtime->assets().LoadTemplate("templates/room/plane_anchor.json");
        manager.volumePrefab = runtime->assets().LoadTemplate("templates/room/volume_anchor.json");
        manager.labelTags = {{"TABLE", "TableAnchor"}, {"WALL_FACE", "WallAnchor"}};
        manager.anchorsPerFrame = 8;
        // The manager is configured before it takes the room. The room is moved from here, so it
        // must not be read below this line.
        manager.SetRoom(std::move(room));

        Engine::SceneObject& table = scene.CreateObject("Table");
        table.AddComponent<Engine::MeshFilter>().sharedMesh =
            runtime->assets().Load<Engine::Mesh>("meshes/room/box.json");
        table.AddComponent<Engine::MeshRenderer>();
        // The relocators sit on objects of their own and are given the address of what they place,
        // so the table and the button are created first.
        scene.CreateObject("TablePlacement").AddComponent<TableRelocator>().table = &table;
        Engine::SceneObject& button = scene.CreateObject("ResetButton");
        scene.CreateObject("ButtonPlacement").AddComponent<ResetButtonRelocator>().resetButton = &button;
        // Six steps of 0.02 s advance the scene by 0.12 s.
        for (int frame = 0; frame < 6; ++frame)
            runtime->Step(0.02);
        // Closed inside the try, so that an exception thrown during teardown is handled like one
        // from a frame.
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("room", e);
    }
    return 0;
}
