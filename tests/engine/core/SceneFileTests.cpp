/*
 * Loads scenes, templates and settings assets from JSON and checks the resulting objects, the
 * order of their callbacks and the text of load errors. Fields are set and ids resolved to
 * references before OnCreate and OnEnable run from parent to child, and a load that fails leaves
 * no objects behind. Ids have meaning within one file, while live objects hold handles, so a copy
 * needs its inner references redirected to its own objects. Asset tests write their files into a
 * temporary folder that serves as the asset root. Calls() collects callbacks and hook calls, so
 * tests clear it between loading and the calls they check.
 */
#include "TestBehaviours.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;
using Json = nlohmann::json;

namespace {

// Members that a file leaves out keep the defaults given here. Describe ties the names used in a
// file to the members and registers the check that runs after them.
struct TestSettings : SettingsAsset {
    std::string host = "default-host";
    int port = 1883;
    static void Describe(TypeBuilder<TestSettings>& t) {
        t.Name("CoreTest.TestSettings");
        t.Field("host", &TestSettings::host);
        t.Field("port", &TestSettings::port);
        t.Check(&TestSettings::CheckFields);
    }
    // A rule across fields, run once the whole file is read.
    void CheckFields(LoadContext& ctx, const std::string& fields) const {
        // An empty host passes together with port 0. The rule covers two values, but an error can
        // point at one place, so the host's path is built from the pointer passed in: "/fields"
        // gives "/fields/host".
        if (host.empty() && port != 0)
            ctx.Fail(fields + "/host", "a port needs a host");
    }
};

// A scene file gives both fields as paths below the asset root, and loading turns them into shared
// assets. The shared_ptr keeps an asset alive for as long as a holder uses it.
class Holder : public Behaviour {
public:
    std::shared_ptr<TestSettings> settings;
    std::shared_ptr<Template> prefab;
    static void Describe(TypeBuilder<Holder>& t) {
        t.Name("CoreTest.Holder");
        t.Field("settings", &Holder::settings);
        t.Field("prefab", &Holder::prefab);
    }
};

class AssetFixture : public CoreFixture {
protected:
    // temp is constructed before this body runs, so its path can be read here although it is
    // declared further down. The subfolders are made up front because an output stream creates a
    // file but not its folder. The root has to be set before a test loads its first asset.
    AssetFixture() {
        TypeRegistry::Register<TestSettings>();
        TypeRegistry::Register<Holder>();
        root = temp.path();
        std::filesystem::create_directories(root / "settings");
        std::filesystem::create_directories(root / "templates");
        runtime.assets().SetRoot(root);
    }
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before the next line loads it. A failed open raises nothing and would show
    // up later as a missing asset.
    void Write(const std::string& path, const Json& content) {
        std::ofstream(root / path) << content.dump(2);
    }
    // For contents that a Json value can't produce, such as broken syntax or the number 1e400.
    void WriteText(const std::string& path, const std::string& content) {
        std::ofstream(root / path) << content;
    }
    Testing::TempDir temp{"lumora-assets"};
    std::filesystem::path root;
};

// Objects and components share one range of ids within a file, so the component gets ten times the
// object's id: object 3 has component 30.
Json ProbeObject(int id, const std::string& name, Json fields = Json::object()) {
    return Json{
        {"id", id},
        {"name", name},
        {"components", Json::array({{{"type", "CoreTest.Probe"}, {"id", id * 10}, {"fields", fields}}})}};
}

} // namespace

TEST_F(CoreFixture, SceneFileBuildsObjectsFieldsAndReferences) {
    // Root's "other" and "target" name ids 3 and 4, which appear further down as an object and as
    // a component of object 5. Such forward references can be resolved only once the later entries
    // are known, so ids need not follow the order of the file.
    Json file = {
        {"name", "Test"},
        {"objects",
         {{{"id", 1},
           {"name", "Root"},
           {"tag", "Pocket"},
           {"layer", 3},
           {"transform", {{"position", {1, 2, 3}}, {"rotation", {0, 90, 0}}, {"scale", {2, 2, 2}}}},
           {"components",
            {{{"type", "CoreTest.Probe"},
              {"id", 2},
              {"fields", {{"count", 5}, {"label", "x"}, {"other", 3}, {"target", 4}, {"numbers", {1, 2}}}}}}},
           {"children",
            {ProbeObject(3, "Child"),
             {{"id", 5}, {"name", "Other"}, {"components", {{{"type", "CoreTest.Probe"}, {"id", 4}}}}}}}}}}};
    auto roots = LoadScene(file);
    ASSERT_EQ(roots.size(), 1u);
    SceneObject& root = *roots[0];
    EXPECT_EQ(root.tag(), "Pocket");
    EXPECT_EQ(root.layer(), 3);
    EXPECT_EQ(root.transform().position(), Vector3(1, 2, 3));
    auto* probe = root.GetComponent<Probe>();
    EXPECT_EQ(probe->count, 5);
    EXPECT_EQ(probe->label, "x");
    // Id 3 belongs to an object and id 4 to a Probe, so one field ends up with a handle to an
    // object and the other with a handle to a component.
    EXPECT_EQ(probe->other.Get(), scene().Find("Root/Child"));
    EXPECT_EQ(probe->target.Get(), scene().Find("Root/Other")->GetComponent<Probe>());
    EXPECT_THAT(probe->numbers, ElementsAre(1, 2));
    // Fields are set before any OnCreate runs; creation in hierarchy order.
    EXPECT_THAT(Calls().Calls(), ElementsAre("Root.OnCreate", "Root.OnEnable", "Child.OnCreate",
                                             "Child.OnEnable", "Other.OnCreate", "Other.OnEnable"));
}

TEST_F(CoreFixture, EventHookBindingsFromASceneFile) {
    // Covers the ways a bound method gets its argument: Ping takes none, Say on OnFired gets the
    // "hi" written in the file, and Say on OnText gets the text passed to Invoke. Target 1 is the
    // source itself, so a hook can also call its own object.
    Json file = {
        {"objects",
         {{{"id", 1},
           {"name", "Source"},
           {"components",
            {{{"type", "CoreTest.Probe"},
              {"fields",
               {{"OnFired",
                 {{{"target", 2}, {"component", "CoreTest.Probe"}, {"method", "Ping"}},
                  {{"target", 1}, {"component", "CoreTest.Probe"}, {"method", "Say"}, {"argument", "hi"}}}},
                {"OnText", {{{"target", 2}, {"component", "CoreTest.Probe"}, {"method", "Say"}}}}}}}}}},
          {{"id", 2}, {"name", "Sink"}, {"components", {{{"type", "CoreTest.Probe"}}}}}}}};
    LoadScene(file);
    auto* source = scene().Find("Source")->GetComponent<Probe>();
    // Added from code after the load, and expected to run after the bindings that came from the
    // file.
    source->OnFired.AddListener([] { Calls().Add("listener"); });
    Calls().Clear();
    source->OnFired.Invoke();
    source->OnText.Invoke("dynamic");
    EXPECT_THAT(Calls().Calls(), ElementsAre("Sink.Ping", "Source.Say(hi)", "listener", "Sink.Say(dynamic)"));

    // Destroy takes effect within a frame, so one has to run before the hook is fired again.
    // Clearing the log after that frame drops the callbacks the frame itself recorded.
    Destroy(*scene().Find("Sink"));
    Frame();
    Calls().Clear();
    source->OnFired.Invoke();
    EXPECT_THAT(Calls().Calls(), ElementsAre("Source.Say(hi)", "listener"))
        << "a binding to a destroyed target is skipped";
}

namespace {
// Records which object an event-hook binding's argument names.
class ArgumentProbe : public Behaviour {
public:
    // A handle to a destroyed object tests false, so the name is read from a live object or "none"
    // is recorded.
    void Point(Ref<SceneObject> at) { Calls().Add("Point(" + (at ? at->name() : std::string("none")) + ")"); }
    EventHook<> OnFired;
    static void Describe(TypeBuilder<ArgumentProbe>& t) {
        t.Name("CoreTest.ArgumentProbe");
        t.Field("OnFired", &ArgumentProbe::OnFired);
        t.Method("Point", &ArgumentProbe::Point);
    }
};
} // namespace

// An authored argument that names an object of the file is resolved as the file loads and kept as a handle.
TEST_F(CoreFixture, EventHookBindingArgumentCanNameAnObjectOfTheFile) {
    TypeRegistry::Register<ArgumentProbe>();
    // The number 2 is read as an object id here, since Point's parameter is a reference to an
    // object.
    Json binding = {
        {"target", 1}, {"component", "CoreTest.ArgumentProbe"}, {"method", "Point"}, {"argument", 2}};
    LoadScene(
        {{"objects",
          {{{"id", 1},
            {"name", "Source"},
            {"components", {{{"type", "CoreTest.ArgumentProbe"}, {"fields", {{"OnFired", {binding}}}}}}}},
           {{"id", 2}, {"name", "Sink"}}}}});
    auto* source = scene().Find("Source")->GetComponent<ArgumentProbe>();
    Calls().Clear();
    source->OnFired.Invoke();
    EXPECT_THAT(Calls().Calls(), ElementsAre("Point(Sink)"));
    // Source, the target, lives on and just the argument is gone, so the call is still made, with
    // an empty handle. A binding whose target is destroyed has its call skipped instead.
    Destroy(*scene().Find("Sink"));
    Frame();
    Calls().Clear();
    source->OnFired.Invoke();
    EXPECT_THAT(Calls().Calls(), ElementsAre("Point(none)"));
    EXPECT_THAT(log.Messages(LogLevel::Error), ::testing::IsEmpty()) << "no call failed";
}

// A copy renumbers ids: an argument naming an object inside the copy names the copy's object, one naming an
// object outside it still names that object. File ids chosen so that the old id names another thing.
TEST_F(CoreFixture, CopiedEventHookArgumentNamesTheCopysObject) {
    TypeRegistry::Register<ArgumentProbe>();
    // Both bindings call Point on the probe of object 2 and differ in the object their argument
    // names: 40 lies inside Rig, 50 outside it.
    auto pointAt = [](int id) {
        return Json::array(
            {{{"target", 2}, {"component", "CoreTest.ArgumentProbe"}, {"method", "Point"}, {"argument", id}}});
    };
    Json probe = {{"type", "CoreTest.ArgumentProbe"}, {"fields", {{"OnFired", pointAt(40)}}}};
    Json outside = {{"type", "CoreTest.ArgumentProbe"}, {"fields", {{"OnFired", pointAt(50)}}}};
    LoadScene({{"objects",
                {{{"id", 1},
                  {"name", "Rig"},
                  {"children",
                   {{{"id", 2}, {"name", "Source"}, {"components", {probe}}},
                    {{"id", 3}, {"name", "Other"}, {"components", {outside}}},
                    {{"id", 40}, {"name", "Sink"}}}}},
                 {{"id", 50}, {"name", "Far"}}}}});
    // The copy is renamed so that Find("Rig") below still means the original.
    SceneObject& copy = Instantiate(*scene().Find("Rig"));
    copy.SetName("Copy");
    Calls().Clear();
    copy.GetChild(0).GetComponent<ArgumentProbe>()->OnFired.Invoke();
    copy.GetChild(1).GetComponent<ArgumentProbe>()->OnFired.Invoke();
    // Both sinks are called Sink, so the first call can't show which of them was named. Once the
    // original is gone, an argument still tied to it would record "none". The log needs no
    // clearing in between, as ArgumentProbe records nothing but Point.
    Destroy(*scene().Find("Rig"));
    Frame();
    copy.GetChild(0).GetComponent<ArgumentProbe>()->OnFired.Invoke();
    EXPECT_THAT(Calls().Calls(), ElementsAre("Point(Sink)", "Point(Far)", "Point(Sink)"))
        << "the copy's Sink, the one outside the copy, then the copy's Sink once the original is gone";
    EXPECT_THAT(log.Messages(LogLevel::Error), ::testing::IsEmpty());
}

// A scene of one object (id 1) whose Probe binds OnFired to `method` of the Probe on object `target`.
static Json BoundTo(int target, const std::string& method) {
    Json binding = {{"target", target}, {"component", "CoreTest.Probe"}, {"method", method}};
    // The one-element lists are spelled out with Json::array, as braces around a single Json value
    // can also be taken for a copy of that value.
    Json probe = {{"type", "CoreTest.Probe"}, {"fields", {{"OnFired", Json::array({binding})}}}};
    return {{"objects", Json::array({{{"id", 1}, {"components", Json::array({probe})}}})}};
}

// Each case breaks one rule and expects the whole message: the file name, the JSON pointer to the
// value at fault and what was expected there. Several messages list the valid keys, fields or
// methods, so adding one to Probe or to the object format means changing these texts too.
TEST_F(CoreFixture, BadSceneFilesNameFilePointerAndExpectation) {
    struct Case {
        Json scene;
        std::string error;
    };
    // The range of count is 0..100, so 101 is the first integer above it to fail. A repeated id is
    // reported at its second use and names the first. Add takes two parameters, more than a
    // binding can supply, so it is refused even though the method exists.
    std::vector<Case> cases = {
        {Json::array(), "bad.json: /: expected a scene {\"name\": ..., \"objects\": [...]}"},
        {{{"objects", 3}}, "bad.json: /objects: expected a list of objects"},
        {{{"objects", {{{"name", 5}}}}}, "bad.json: /objects/0/name: expected a string, got an integer (5)"},
        {{{"objects", {{{"nmae", "x"}}}}},
         "bad.json: /objects/0/nmae: unknown key of an object (keys: id, name, tag, layer, active, "
         "transform, components, children)"},
        {{{"objects", {{{"layer", 40}}}}}, "bad.json: /objects/0/layer: expected a layer in 0..31, got 40"},
        {{{"objects", {{{"transform", {{"position", {1, 2}}}}}}}},
         "bad.json: /objects/0/transform/position: expected [x, y, z], got a list"},
        {{{"objects", {{{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"count", "many"}}}}}}}}}},
         "bad.json: /objects/0/components/0/fields/count: expected an integer, got a string (\"many\")"},
        {{{"objects", {{{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"count", 101}}}}}}}}}},
         "bad.json: /objects/0/components/0/fields/count: expected a value in 0..100 for 'count', got 101"},
        {{{"objects", {{{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"cuont", 1}}}}}}}}}},
         "bad.json: /objects/0/components/0/fields/cuont: unknown field of CoreTest.Probe (fields: count, "
         "label, other, "
         "target, numbers, OnFired, OnText)"},
        {{{"objects", {{{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"other", 9}}}}}}}}}},
         "bad.json: /objects/0/components/0/fields/other: no object or component with id 9 in this file"},
        {{{"objects", {{{"id", 1}}, {{"id", 1}}}}},
         "bad.json: /objects/1/id: id 1 is already used at /objects/0; ids must be unique in a file"},
        {BoundTo(1, "Pnig"),
         "bad.json: /objects/0/components/0/fields/OnFired/0/method: CoreTest.Probe has no method 'Pnig' "
         "(methods: Ping, Say, Add)"},
        {BoundTo(7, "Ping"),
         "bad.json: /objects/0/components/0/fields/OnFired/0/target: no object or component with id 7 in "
         "this file"},
        {BoundTo(1, "Add"),
         "bad.json: /objects/0/components/0/fields/OnFired/0/method: CoreTest.Probe.Add(integer, float) "
         "cannot be bound to "
         "this hook: expected no parameter, or one parameter with an \"argument\""},
    };
    for (auto& c : cases) {
        // Taken anew for each case, so a load that gets as far as resolving ids or hook targets is
        // also shown to leave no half-built root behind.
        size_t before = scene().roots().size();
        try {
            LoadScene(c.scene, "bad.json");
            ADD_FAILURE() << "loaded: " << c.scene.dump();
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), c.error) << c.scene.dump();
        }
        EXPECT_EQ(scene().roots().size(), before) << "a bad file loads nothing";
    }
    // Covers all the cases at once: each error was raised before any component got its OnCreate.
    EXPECT_TRUE(Calls().Calls().empty());
}

TEST_F(CoreFixture, UnknownComponentTypeListsTheKnownOnes) {
    try {
        LoadScene({{"objects", {{{"components", {{{"type", "Nope"}}}}}}}}, "bad.json");
        FAIL();
    } catch (const LoadError& e) {
        // Just the start of the message is fixed, because the list after it depends on which types
        // have been registered by then. Probe is looked for separately.
        EXPECT_THAT(e.what(),
                    ::testing::StartsWith(
                        "bad.json: /objects/0/components/0/type: unknown component type 'Nope' (known: "));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("CoreTest.Probe"));
    }
}

TEST_F(AssetFixture, TemplateCopiesRemapInternalReferencesAndKeepOthers) {
    // A template holds a single object at the top level instead of an "objects" list. Both copies
    // come from the same ids, so each has to turn id 3 into its own Inner, in the field as well as
    // in the hook.
    Write("templates/pair.json",
          {{"id", 1},
           {"name", "Pair"},
           {"components",
            {{{"type", "CoreTest.Probe"},
              {"id", 2},
              {"fields",
               {{"other", 3},
                {"label", "copy"},
                {"OnFired", {{{"target", 3}, {"component", "CoreTest.Probe"}, {"method", "Ping"}}}}}}}}},
           {"children", {{{"id", 3}, {"name", "Inner"}, {"components", {{{"type", "CoreTest.Probe"}}}}}}}});
    auto tmpl = runtime.assets().LoadTemplate("templates/pair.json");
    Calls().Clear();
    SceneObject& a = SceneLoader::Instantiate(runtime, *tmpl, Vector3(1, 0, 0), Quaternion::identity());
    SceneObject& b = SceneLoader::Instantiate(runtime, *tmpl);
    EXPECT_EQ(a.name(), "Pair") << "the copy keeps the template's name";
    EXPECT_EQ(a.transform().position(), Vector3(1, 0, 0));
    // The two Inner objects share a name, so the handles are compared by address with each copy's
    // own child.
    EXPECT_EQ(a.GetComponent<Probe>()->other.Get(), a.FindChild("Inner"));
    EXPECT_EQ(b.GetComponent<Probe>()->other.Get(), b.FindChild("Inner"));
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Pair.OnCreate", "Pair.OnEnable", "Inner.OnCreate", "Inner.OnEnable",
                            "Pair.OnCreate", "Pair.OnEnable", "Inner.OnCreate", "Inner.OnEnable"));
    Calls().Clear();
    // Two Inner objects exist, but one entry is expected: the hook of one copy must not reach the
    // other.
    b.GetComponent<Probe>()->OnFired.Invoke();
    EXPECT_THAT(Calls().Calls(), ElementsAre("Inner.Ping"));
    EXPECT_EQ(Calls().Calls().size(), 1u);
    // OnStart is missing from the list above because it waits for the next frame, where each of
    // the two copies gets it once.
    Frame();
    EXPECT_EQ(std::count(Calls().Calls().begin(), Calls().Calls().end(), "Pair.OnStart"), 2);

    // A copy of a live object: a reference outside the copied tree is kept.
    SceneObject& outside = scene().CreateObject("Outside");
    // The field pointed at a's own Inner and now points out of the tree. When a is copied, the
    // copied tree has no counterpart for Outside, so the handle is taken over as it is.
    a.GetComponent<Probe>()->other = Ref<SceneObject>(outside);
    SceneObject& c = Instantiate(a);
    EXPECT_EQ(c.GetComponent<Probe>()->other.Get(), &outside);
    EXPECT_EQ(c.GetComponent<Probe>()->label, "copy");
}

TEST_F(AssetFixture, SettingsAssetsHaveDefaultsAndLoadHooks) {
    Write("settings/partial.json", {{"type", "CoreTest.TestSettings"}, {"fields", {{"port", 1999}}}});
    // Has to be added before the first load, since the asset is kept by path and handed out again.
    // The hook receives a plain Asset, so the cast picks out the settings. It replaces the host
    // and leaves the port from the file alone.
    runtime.assets().AddLoadHook([](Asset& asset, const TypeInfo&) {
        if (auto* s = dynamic_cast<TestSettings*>(&asset))
            s->host = "127.0.0.1";
    });
    LoadScene({{"objects",
                {{{"name", "H"},
                  {"components",
                   {{{"type", "CoreTest.Holder"}, {"fields", {{"settings", "settings/partial.json"}}}}}}}}}});
    auto* h = scene().Find("H")->GetComponent<Holder>();
    // Stops the test on a null pointer, as the lines below dereference it.
    ASSERT_TRUE(h->settings);
    EXPECT_EQ(h->settings->port, 1999);
    EXPECT_EQ(h->settings->host, "127.0.0.1");
    // Comparing two shared pointers compares addresses, so this shows one shared instance and not
    // merely equal contents.
    EXPECT_EQ(h->settings, runtime.assets().Load<TestSettings>("settings/partial.json"))
        << "one instance per path";
}

TEST_F(AssetFixture, BadAssetsAreLoadErrorsOfTheScene) {
    Write("settings/wrongtype.json", {{"type", "Other"}});
    Write("settings/badfield.json", {{"type", "CoreTest.TestSettings"}, {"fields", {{"port", "x"}}}});
    WriteText("settings/broken.json", "{\n  \"type\": ,\n}");
    Write("settings/nohost.json", {{"type", "CoreTest.TestSettings"}, {"fields", {{"host", ""}}}});
    // 1e400 lies beyond the largest double, about 1.8e308, so the parser gives up before the
    // port's type is looked at. Its error has to come out as a LoadError like the others.
    WriteText("settings/huge.json", R"({"type": "CoreTest.TestSettings", "fields": {"port": 1e400}})");
    Write("templates/bad.json",
          {{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"count", -1}}}}}}});
    struct Case {
        std::string field, path, error;
    };
    // The asset is loaded while the scene's field is read, so the message is a chain: the scene
    // file and the pointer to the field, then the asset's path and the pointer inside it. An
    // absolute path or one that climbs out of the folder is refused for its form, with a message
    // different from that for a file that can't be opened.
    std::vector<Case> cases = {
        {"settings", "settings/missing.json",
         "s.json: /objects/0/components/0/fields/settings: assets/settings/missing.json: cannot open the "
         "file (does it exist?)"},
        {"settings", "settings/wrongtype.json",
         "s.json: /objects/0/components/0/fields/settings: assets/settings/wrongtype.json: /type: is "
         "'Other', expected 'CoreTest.TestSettings'"},
        {"settings", "settings/badfield.json",
         "s.json: /objects/0/components/0/fields/settings: assets/settings/badfield.json: /fields/port: "
         "expected an integer, got a string (\"x\")"},
        {"settings", "../outside.json",
         "s.json: /objects/0/components/0/fields/settings: Asset path '../outside.json' leaves the assets "
         "folder; give a path inside it"},
        {"settings", "/etc/passwd",
         "s.json: /objects/0/components/0/fields/settings: Asset path '/etc/passwd' is absolute; give a path "
         "relative to the assets folder"},
        {"settings", "settings/nohost.json",
         "s.json: /objects/0/components/0/fields/settings: assets/settings/nohost.json: /fields/host: a port "
         "needs a host"},
        {"settings", "settings/huge.json",
         "s.json: /objects/0/components/0/fields/settings: assets/settings/huge.json: invalid JSON: "
         "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {"prefab", "templates/bad.json",
         "s.json: /objects/0/components/0/fields/prefab: assets/templates/bad.json: "
         "/components/0/fields/count: expected a value in 0..100 for 'count', got -1"},
    };
    // Each scene has one object with one Holder, so the field name decides whether the path is
    // loaded as settings or as a template.
    for (auto& c : cases) {
        try {
            LoadScene(
                {{"objects",
                  {{{"components", {{{"type", "CoreTest.Holder"}, {"fields", {{c.field, c.path}}}}}}}}}},
                "s.json");
            ADD_FAILURE() << c.path;
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    try {
        runtime.assets().Load<TestSettings>("settings/broken.json");
        FAIL();
    } catch (const LoadError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("assets/settings/broken.json:2:11: invalid JSON"));
    }
    EXPECT_TRUE(scene().roots().empty());
}

TEST_F(AssetFixture, CopiesOfLiveObjectsShareAssetsMadeAtRunTime) {
    // These settings have no path by which a copy could find them again, so Instantiate has to
    // pass on the pointer itself. Both holders then share one object, and a change made through
    // either is seen by both.
    SceneObject& original = scene().CreateObject("Original");
    auto& holder = original.AddComponent<Holder>();
    holder.settings =
        std::make_shared<TestSettings>(); // no file behind it, like a renderer's own material copy
    holder.settings->port = 4242;
    SceneObject& copy = Instantiate(original);
    EXPECT_EQ(copy.GetComponent<Holder>()->settings, holder.settings);
}

TEST(JsonExcerptTest, QuotesValuesAsWrittenUpToAShortPrefix) {
    struct Case {
        Json value;
        std::size_t limit;
        std::string excerpt;
    };
    // The limit counts bytes of the written text, quotes and brackets included, and the dots come
    // on top. At 6, the string yields a quote and five letters, the list a bracket, a quote and
    // four letters. At 4, a second "é" would need byte 5, so the text ends after 3 bytes.
    const std::vector<Case> cases = {
        {5, 80, "5"},
        {"abc", 80, "\"abc\""},
        {Json::array({1, "x", nullptr}), 80, "[1,\"x\",null]"},
        {{{"a", {1, 2}}}, 80, "{\"a\":[1,2]}"},
        {"abcdefghij", 6, "\"abcde..."},
        {Json::array({"abcdefghij", 1}), 6, "[\"abcd..."},
        {{{"abcdefghij", 1}}, 6, "{\"abcd..."},
        // never inside a character: "é" is two bytes
        {"ééééé", 4, "\"é..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonExcerpt::Of(c.value, c.limit), c.excerpt) << c.value.dump();

    // Huge or deep values cost no more than the prefix shown (a full dump of the deep one would recurse
    // 20 000 levels).
    EXPECT_EQ(JsonExcerpt::Of(Json(std::string(1 << 20, 'x'))), "\"" + std::string(79, 'x') + "...");
    // Wraps a 0 in 20 000 lists, from the inside out. Both steps move the value, as a copy would
    // walk the whole nest again in every round.
    Json deep = 0;
    for (int i = 0; i < 20000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    // No limit is passed, so the default of 80 applies, and the opening brackets alone use it up.
    EXPECT_EQ(JsonExcerpt::Of(deep), std::string(80, '[') + "...");
}

TEST_F(CoreFixture, AHugeValueInABadFieldIsQuotedShort) {
    // About a million characters. The message keeps the first 80 bytes of the quoted value, a
    // quote and 79 letters, and the closing quote falls away with the cut.
    const std::string huge(1 << 20, 'x');
    try {
        LoadScene(
            {{"objects", {{{"components", {{{"type", "CoreTest.Probe"}, {"fields", {{"count", huge}}}}}}}}}},
            "bad.json");
        FAIL();
    } catch (const LoadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "bad.json: /objects/0/components/0/fields/count: expected an integer, got "
                  "a string (\"" +
                      std::string(79, 'x') + "...)");
    }
}
