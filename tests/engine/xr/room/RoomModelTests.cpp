/*
 * Checks how room descriptions in JSON become a RoomModel and what the LoadError says when they
 * cannot. Most tests build the JSON in memory: Wall gives one valid anchor, Room wraps an anchor
 * into a room, and ErrorOf turns the outcome of loading into text to search. The table of bad
 * rooms damages that valid wall in one place per case, so the message can be pinned to a single
 * cause. Other tests load the shipped rooms or files written to a temporary directory, which also
 * covers errors in reading the file itself.
 */
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/xr/room/RoomModel.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using Engine::LoadError;
using Engine::RoomModel;
using ::testing::HasSubstr;

namespace {

// Returns the message of a LoadError, or a fixed text when the room loads, so a room wrongly
// accepted fails the caller's substring check with a readable value. An exception of another type
// is not caught here and fails the test.
std::string ErrorOf(const nlohmann::json& room) {
    try {
        RoomModel::FromJson(room, "rooms/test.json");
    } catch (const LoadError& e) {
        return e.what();
    }
    return "(no error)";
}

// json::array spells out the one-element list, because braces around a single json value may copy
// that value instead of making a list of it.
nlohmann::json Room(nlohmann::json anchor) {
    return {{"anchors", nlohmann::json::array({std::move(anchor)})}};
}

// Has to stay valid in every field: the error cases change one thing in it and expect that thing
// to be reported. Its id is also the name the messages are checked for.
nlohmann::json Wall() {
    return {{"id", "wall-1"},
            {"labels", {"WALL_FACE"}},
            {"position", {0, 1.3, 2}},
            {"rotation", {0, 180, 0}},
            {"plane", {{"width", 4.2}, {"height", 2.6}}}};
}

} // namespace

// Tied to the contents of the shipped files: a change to the walls or tables in the living room
// has to be matched by the counts here.
TEST(RoomModel, TheShippedRoomsLoad) {
    auto root = Engine::AssetDatabase::DefaultRoot() / "rooms";
    RoomModel living = RoomModel::Load(root / "living_room.json");
    int walls = 0, tables = 0;
    for (auto& a : living.anchors) {
        // Adds 1 for a match and 0 otherwise. Taking the first label relies on the loader refusing
        // an anchor with an empty label list.
        walls += a.labels.front() == "WALL_FACE";
        tables += a.labels.front() == "TABLE";
    }
    EXPECT_EQ(walls, 4);
    EXPECT_EQ(tables, 1);
    EXPECT_TRUE(RoomModel::Load(root / "empty.json").anchors.empty());
    EXPECT_FALSE(RoomModel::Load(root / "two_ceilings.json").anchors.empty());
    RoomModel turned = RoomModel::Load(root / "rotated_table.json");
    auto table = std::find_if(turned.anchors.begin(), turned.anchors.end(),
                              [](auto& a) { return a.labels.front() == "TABLE"; });
    // Stops the test before the iterator is dereferenced if the room has no table.
    ASSERT_NE(table, turned.anchors.end());
    EXPECT_GT(table->plane->height, table->plane->width);
}

TEST(RoomModel, ReadsPoseLabelsPlaneAndVolume) {
    // Its rotation has four numbers, a quaternion, where the wall's has three, Euler degrees; both
    // forms have to load.
    nlohmann::json box = {
        {"id", "shelf"},
        {"labels", {"STORAGE", "OTHER"}},
        {"position", {1, 0.5, -1}},
        {"rotation", {0, 0, 0, 1}},
        {"volume", {{"width", 1.2}, {"height", 1}, {"depth", 0.4}, {"offset", {0, 0.5, 0}}}}};
    // Only id, labels and position are given, so rotation, plane and volume may each be left out.
    nlohmann::json bare = {{"id", "lamp"}, {"labels", {"LAMP"}}, {"position", {0, 0, 0}}};
    RoomModel room = RoomModel::FromJson({{"anchors", {Wall(), box, bare}}}, "room.json");
    ASSERT_EQ(room.anchors.size(), 3u);
    const auto& wall = room.anchors[0];
    EXPECT_EQ(wall.id, "wall-1");
    EXPECT_EQ(wall.position, (Engine::Vector3{0, 1.3f, 2}));
    // Half a turn about y takes forward from +z to -z, which shows that the three numbers were
    // read as degrees.
    EXPECT_EQ(wall.rotation * Engine::Vector3::forward(), (Engine::Vector3{0, 0, -1}));
    ASSERT_TRUE(wall.plane);
    EXPECT_FLOAT_EQ(wall.plane->width, 4.2f);
    EXPECT_FALSE(wall.volume);
    EXPECT_EQ(room.anchors[1].labels, (std::vector<std::string>{"STORAGE", "OTHER"}));
    ASSERT_TRUE(room.anchors[1].volume);
    EXPECT_EQ(room.anchors[1].volume->offset, (Engine::Vector3{0, 0.5f, 0}));
    // Neither plane nor volume is allowed.
    EXPECT_FALSE(room.anchors[2].plane);
    EXPECT_FALSE(room.anchors[2].volume);
}

TEST(RoomModel, ABadFileNamesTheAnchorAndTheField) {
    struct Case {
        const char* what;
        nlohmann::json room;
        std::vector<std::string> expected;
    };
    // Replaces the key if the wall has it and adds it otherwise, so the same helper makes both
    // wrong values and unknown keys. Wall() returns a new object each time, so no case affects
    // another.
    auto with = [](const char* key, nlohmann::json value) {
        nlohmann::json w = Wall();
        w[key] = std::move(value);
        return Room(w);
    };
    auto without = [](const char* key) {
        nlohmann::json w = Wall();
        w.erase(key);
        return Room(w);
    };
    nlohmann::json negativeWidth = Wall();
    negativeWidth["plane"]["width"] = -1;
    nlohmann::json zeroDepth = Wall();
    zeroDepth["volume"] = {{"width", 1}, {"height", 1}, {"depth", 0}};
    // Takes a double because the smallest cases do not survive as floats: 1e-300 would become 0,
    // while 1e-45 would become the smallest denormal, which still passes a plain check for more
    // than 0.
    auto planeWidth = [](double width) {
        nlohmann::json w = Wall();
        w["plane"]["width"] = width;
        return Room(w);
    };
    auto volumeHeight = [](double height) {
        nlohmann::json w = Wall();
        w["volume"] = {{"width", 1}, {"height", height}, {"depth", 1}};
        return Room(w);
    };
    nlohmann::json typo = Wall();
    // The correctly spelt width stays in place, so the extra key is the only thing wrong.
    typo["plane"]["widht"] = 1;
    // Messages name the anchor by its id once that is known and by its index, "anchor 0", when the
    // id is missing or empty. Paths count from 0, so a duplicate id is reported at /anchors/1, the
    // second of the two.
    const Case cases[] = {
        {"not an object", nlohmann::json::array(), {"rooms/test.json: /:", "expected a room object"}},
        {"no anchors", nlohmann::json::object(), {"/anchors", "missing"}},
        {"an unknown root key",
         {{"anchors", nlohmann::json::array()}, {"walls", 1}},
         {"/walls", "unknown field"}},
        {"no id", without("id"), {"anchor 0", "/anchors/0/id", "missing"}},
        {"an empty id", with("id", ""), {"anchor 0", "/anchors/0/id", "non-empty string"}},
        {"no labels", with("labels", nlohmann::json::array()), {"anchor \"wall-1\"", "/anchors/0/labels"}},
        {"an unknown label",
         with("labels", {"WALL_FACE", "SOFA"}),
         {"anchor \"wall-1\"", "/anchors/0/labels/1", "unknown label \"SOFA\"", "COUCH"}},
        {"no position", without("position"), {"anchor \"wall-1\"", "/anchors/0/position", "missing"}},
        {"a short position", with("position", {1, 2}), {"/anchors/0/position", "3 numbers"}},
        {"a text coordinate", with("position", {1, "2", 3}), {"/anchors/0/position/1", "expected a number"}},
        {"a bad rotation", with("rotation", {1, 2}), {"/anchors/0/rotation", "Euler degrees"}},
        {"a zero quaternion", with("rotation", {0, 0, 0, 0}), {"/anchors/0/rotation", "length 0"}},
        {"a negative width",
         Room(negativeWidth),
         {"anchor \"wall-1\"", "/anchors/0/plane/width", "at least 0.001 m (1 mm)", "got -1"}},
        {"a zero depth", Room(zeroDepth), {"/anchors/0/volume/depth", "at least 0.001 m"}},
        // Sizes that are positive but no surface: the balls would fall through such a table.
        {"a denormal width", planeWidth(1e-45), {"/anchors/0/plane/width", "at least 0.001 m", "got 1e-45"}},
        {"a micrometre width", planeWidth(1e-6), {"/anchors/0/plane/width", "at least 0.001 m", "got 1e-06"}},
        {"a tiny width", planeWidth(1e-300), {"/anchors/0/plane/width", "at least 0.001 m"}},
        {"a width just under 1 mm", planeWidth(0.00099), {"/anchors/0/plane/width", "at least 0.001 m"}},
        {"a micrometre volume", volumeHeight(1e-6), {"/anchors/0/volume/height", "at least 0.001 m"}},
        {"a name that is not a string",
         {{"name", {{{1}}}}, {"anchors", nlohmann::json::array()}},
         {"rooms/test.json: /name", "expected the room's name as a string, got a list"}},
        {"a misspelt plane key", Room(typo), {"/anchors/0/plane/widht", "unknown field"}},
        {"a plane without height", with("plane", {{"width", 1}}), {"/anchors/0/plane/height", "missing"}},
        {"an unknown anchor key", with("colour", 1), {"/anchors/0/colour", "unknown field"}},
        {"a duplicate id", {{"anchors", {Wall(), Wall()}}}, {"anchor \"wall-1\"", "/anchors/1/id", "unique"}},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf(c.room);
        // Each part has to occur somewhere in the message; their order is not checked. A miss does
        // not end the loop, so one run shows all the failing cases.
        for (const std::string& part : c.expected)
            EXPECT_THAT(error, HasSubstr(part)) << c.what;
    }
}

TEST(RoomModel, SizesOfOneMillimetreLoad) {
    nlohmann::json w = Wall();
    w["plane"] = {{"width", 0.001}, {"height", 0.001}};
    EXPECT_FLOAT_EQ(RoomModel::FromJson(Room(w), "rooms/test.json").anchors[0].plane->width, 0.001f);
}

TEST(RoomModel, FilesAreReadLikeEveryOtherFile) {
    Testing::TempDir dir;
    EXPECT_THROW(RoomModel::Load(dir / "missing.json"), LoadError);
    try {
        RoomModel::Load(dir.path());
        // FAIL records the failure and returns from the test; by default it throws nothing, so the
        // catch below cannot hide it.
        FAIL() << "a directory was read as a room file";
    } catch (const LoadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not a regular file"));
    }
    // The JSON library would keep the last of two equal keys: the file is refused with the key and its place.
    std::ofstream(dir / "twice.json")
        << R"({"anchors": [{"id": "t", "labels": ["TABLE"], "position": [0, 0.75, 0], )"
        << R"("plane": {"width": 1.6, "height": 0.9, "width": -3}}]})";
    try {
        // The second argument is the name the error uses in place of the path on disk, as the
        // expected text shows.
        RoomModel::Load(dir / "twice.json", "rooms/twice.json");
        FAIL() << "a duplicate key loaded";
    } catch (const LoadError& e) {
        // The second width, -3, would also break the size limit. The message has to be about the
        // repeated key, so that check must come before the values are judged.
        EXPECT_THAT(e.what(), HasSubstr("rooms/twice.json: /anchors/0/plane/width: the key \"width\" appears "
                                        "twice in this object"));
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(dir / "broken.json") << "{\"anchors\": [";
    try {
        RoomModel::Load(dir / "broken.json");
        FAIL() << "a truncated file loaded";
    } catch (const LoadError& e) {
        // No name was passed this time, so the file's own name has to turn up in the error.
        EXPECT_THAT(e.what(), HasSubstr("broken.json"));
    }
}
