/*
 * Writes JSON asset files into a temporary folder and loads them through an AssetDatabase rooted
 * there. Refused files are compared with the exact message, which names the asset, the JSON path
 * of the bad value and the value or count found. A good mesh is checked for complete geometry. The
 * fixture registers the render types and makes the folders first; a test then writes a file and
 * loads it.
 */
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTypes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Engine;

namespace {

class AssetFileTest : public ::testing::Test {
protected:
    AssetFileTest() {
        RegisterRenderTypes();
        std::filesystem::create_directories(dir / "meshes");
        std::filesystem::create_directories(dir / "materials");
    }
    // The raw text, so that numbers a float cannot hold reach the reader as written.
    void Write(const std::string& path, const std::string& text) { std::ofstream(dir / path) << text; }
    // Gives the message of a refused load, or "(loaded)" when nothing was thrown, so a file
    // accepted by mistake fails the caller's comparison. Inside this class the plain name
    // LoadError means this method, hence the qualified Engine::LoadError in the catch.
    std::string LoadError(const std::string& path, bool mesh) {
        try {
            if (mesh)
                assets.Load<Mesh>(path);
            else
                assets.Load<Material>(path);
        } catch (const Engine::LoadError& e) {
            return e.what();
        }
        return "(loaded)";
    }

    Testing::TempDir dir{"lumora-render-assets"};
    // Must stay below dir: members are built in declaration order and this one takes dir.path().
    AssetDatabase assets{dir.path()};
};

TEST_F(AssetFileTest, BadMeshAndMaterialFilesNameTheFileAndTheValue) {
    const std::string tri = R"("vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]])";
    struct Case {
        const char* what;
        bool mesh;
        std::string fields;
        std::string error;
    };
    // The numbers in a path count from 0: subMeshes/1/2 is the third index of the second list, the
    // 3 in [2, 1, 3]. 1e39 is a valid double but lies above the largest float, about 3.4e38.
    const Case cases[] = {
        {"an index past the vertices", true, tri + R"(, "subMeshes": [[0, 1, 2], [2, 1, 3]])",
         "/fields/subMeshes/1/2: expected the index of one of the 3 vertices (0..2), got 3"},
        {"a negative index", true, tri + R"(, "subMeshes": [[0, -1, 2]])",
         "/fields/subMeshes/0/1: expected the index of one of the 3 vertices (0..2), got -1"},
        {"indices without vertices", true, R"("subMeshes": [[0, 1, 2]])",
         "/fields/subMeshes/0/0: expected the index of a vertex, but the mesh has no vertices, got 0"},
        {"too few normals", true, tri + R"(, "normals": [[0, 0, 1], [0, 0, 1]])",
         "/fields/normals: expected one normal per vertex (3) or none, got 2"},
        {"UVs without vertices", true, R"("uv": [[0, 0]])",
         "/fields/uv: expected one UV per vertex (0) or none, got 1"},
        {"a vertex a float cannot hold", true, R"("vertices": [[0, 0, 0], [1, 1e39, 0]])",
         "/fields/vertices/1/1: expected a number within the float range, got 1e+39"},
        {"a text coordinate", true, R"("vertices": [[0, "x", 0]])",
         "/fields/vertices/0/1: expected a number, got a string (\"x\")"},
        {"a property a float cannot hold", false, R"("floats": {"_Scale": -1e39})",
         "/fields/floats/_Scale: expected a number within the float range, got -1e+39"},
    };
    for (const Case& c : cases) {
        std::string path = std::string(c.mesh ? "meshes/" : "materials/") + "bad.json";
        Write(path, std::string("{\"type\": \"") + (c.mesh ? "Engine.Mesh" : "Engine.Material") +
                        "\", \"fields\": {" + c.fields + "}}");
        // Cases of one kind rewrite the same file, so the database is emptied first and nothing
        // kept from an earlier load can answer for it.
        assets.Clear();
        EXPECT_EQ(LoadError(path, c.mesh), "assets/" + path + ": " + c.error) << c.what;
    }
}

TEST_F(AssetFileTest, AGoodMeshLoadsWhole) {
    Write("meshes/quad.json", R"({"type": "Engine.Mesh", "fields": {
        "name": "Quad", "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
        "normals": [[0, 0, -1], [0, 0, -1], [0, 0, -1], [0, 0, -1]], "uv": [[0, 0], [1, 0], [1, 1], [0, 1]],
        "subMeshes": [[0, 1, 2], [0, 2, 3]]}})");
    auto mesh = assets.Load<Mesh>("meshes/quad.json");
    EXPECT_EQ(mesh->vertexCount(), 4);
    EXPECT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->GetIndices(1), (std::vector<int>{0, 2, 3}));
    // The file gives no bounds; these come from the vertices, as centre and size.
    EXPECT_EQ(mesh->bounds(), Bounds({0.5f, 0.5f, 0}, {1, 1, 0}));
}

} // namespace
