/*
 * Checks how renderers share materials and when they get their own. A material loaded by path is
 * one object, held by the database and shared by the renderers given it. Calling material() puts a
 * private copy in the renderer's slot, while sharedMaterial() returns what the slot holds. The
 * tests change such copies and verify that the asset and other renderers stay as they were. Scene
 * references by path, error text and property ids are covered too.
 */
#include "engine/core/files/AssetDatabase.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/RenderTypes.h"
#include "support/RuntimeFixture.h"

#include <filesystem>
#include <fstream>

using namespace Engine;

namespace {

class MaterialFixture : public Testing::RuntimeFixture {
protected:
    MaterialFixture() {
        RegisterRenderTypes();
        // The process id and the test name keep tests that run at the same time out of one
        // another's folder, which the destructor deletes whole.
        root = std::filesystem::temp_directory_path() /
               ("lumora-render-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "materials");
        runtime.assets().SetRoot(root);
    }
    ~MaterialFixture() override { std::filesystem::remove_all(root); }
    void Write(const std::string& path, const nlohmann::json& content) {
        std::ofstream(root / path) << content.dump(2);
    }
    std::shared_ptr<Material> LoadRed() {
        // The doubled braces matter: nlohmann::json reads a list of key and value pairs as an
        // object, so floats becomes {"_Scale": 2}, while color becomes an array of four numbers.
        Write("materials/red.json",
              {{"type", "Engine.Material"},
               {"fields", {{"name", "Red"}, {"color", {1, 0, 0, 1}}, {"floats", {{"_Scale", 2}}}}}});
        return runtime.assets().Load<Material>("materials/red.json");
    }
    std::filesystem::path root;
};

TEST_F(MaterialFixture, OwnInstanceLeavesTheSharedAssetAndOtherRenderersAlone) {
    auto red = LoadRed();
    auto& a = scene().CreateObject("A").AddComponent<MeshRenderer>();
    auto& b = scene().CreateObject("B").AddComponent<MeshRenderer>();
    a.SetSharedMaterial(red);
    b.SetSharedMaterial(red);

    // From here on sharedMaterial() no longer returns red for this renderer, so code that still
    // wants the asset must keep its own pointer.
    auto own = a.material();
    ASSERT_NE(own, red);
    EXPECT_EQ(own, a.material()) << "later accesses return the same instance";
    EXPECT_EQ(a.sharedMaterial(), own) << "the instance takes the renderer's slot";
    EXPECT_EQ(own->name, "Red (Instance)");
    EXPECT_EQ(own->path(), "");
    EXPECT_FLOAT_EQ(own->GetFloat("_Scale"), 2) << "the copy starts with the asset's properties";

    own->color = Color::blue();
    own->SetFloat("_Scale", 5);
    EXPECT_EQ(red->color, Color::red());
    EXPECT_FLOAT_EQ(red->GetFloat("_Scale"), 2);
    EXPECT_EQ(b.sharedMaterial(), red);
    EXPECT_EQ(runtime.assets().Load<Material>("materials/red.json"), red)
        << "the database still holds the asset";

    // Putting the shared material back drops the instance; the next access copies the asset afresh.
    a.SetSharedMaterial(red);
    EXPECT_FALSE(a.HasOwnInstance());
    auto again = a.material();
    EXPECT_NE(again, own);
    EXPECT_EQ(again->color, Color::red());
}

TEST_F(MaterialFixture, MaterialListsAndEmptySlots) {
    auto red = LoadRed();
    auto& line = scene().CreateObject("Line").AddComponent<LineRenderer>();
    auto fresh = line.material();
    ASSERT_NE(fresh, nullptr) << "a renderer without a material gets a default one to change";
    EXPECT_EQ(fresh->color, Color::white());
    // Written by id here; the next line reads it by name, and both reach the same property.
    fresh->SetFloat(Material::PropertyToID("_MaxLength"), 3);
    EXPECT_FLOAT_EQ(line.material()->GetFloat("_MaxLength"), 3);

    auto& mesh = scene().CreateObject("Mesh").AddComponent<MeshRenderer>();
    // The same material fills two slots, so making one copy per distinct material would give equal
    // pointers in slots 0 and 2.
    mesh.SetMaterials({red, nullptr, red});
    auto own = mesh.materials();
    ASSERT_EQ(own.size(), 3u);
    EXPECT_NE(own[0], own[2]) << "each slot gets its own copy";
    EXPECT_TRUE(mesh.HasOwnInstance(1));
    EXPECT_EQ(mesh.materials(), own);
}

TEST_F(MaterialFixture, ScenesReferToMaterialsByPath) {
    auto red = LoadRed();
    auto roots = LoadScene(
        {{"name", "s"},
         {"objects",
          {{{"name", "Ball"},
            {"components",
             {{{"type", "Engine.MeshRenderer"}, {"fields", {{"materials", {"materials/red.json"}}}}}}}}}}});
    auto* renderer = roots[0]->GetComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    // Equal pointers show that the scene got the object the database already held; reading the
    // file a second time would have made a different one.
    EXPECT_EQ(renderer->sharedMaterial(), red);
    EXPECT_NE(renderer->material(), red);
    EXPECT_EQ(red->color, Color::red());
}

TEST_F(MaterialFixture, BadPropertyValuesNameTheField) {
    Write("materials/bad.json", {{"type", "Engine.Material"}, {"fields", {{"floats", {{"_Scale", "big"}}}}}});
    try {
        runtime.assets().Load<Material>("materials/bad.json");
        FAIL() << "a text property value loaded";
    } catch (const LoadError& e) {
        EXPECT_STREQ(
            e.what(),
            "assets/materials/bad.json: /fields/floats/_Scale: expected a number, got a string (\"big\")");
    }
}

TEST(MaterialProperties, IdsAreStableAndAbsentPropertiesReadZero) {
    int scale = Material::PropertyToID("_Scale");
    EXPECT_EQ(Material::PropertyToID("_Scale"), scale);
    EXPECT_NE(Material::PropertyToID("_MaxLength"), scale);
    Material m;
    // Asking for the id did not create the property on this material: it is absent and reads as 0
    // until SetFloat stores a value.
    EXPECT_FALSE(m.HasProperty(scale));
    EXPECT_EQ(m.GetFloat(scale), 0.0f);
    m.SetFloat(scale, 1.5f);
    EXPECT_TRUE(m.HasProperty("_Scale"));
    EXPECT_EQ(m.GetFloat("_Scale"), 1.5f);
}

} // namespace
