#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Engine;
namespace fs = std::filesystem;

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() : file(dir / "nested/preferences.json") {}
    std::string Read() {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Testing::TempDir dir{"lumora-prefs"};
    fs::path file;
    LogCapture log;
};
} // namespace

TEST_F(PreferencesTest, RoundTripThroughAnAtomicSave) {
    {
        Preferences prefs(file);
        EXPECT_EQ(prefs.GetString("lastServerUrl", "none"), "none");
        prefs.SetString("lastServerUrl", "127.0.0.1");
        ASSERT_TRUE(prefs.Save());
    }
    Preferences again(file);
    EXPECT_EQ(again.GetString("lastServerUrl"), "127.0.0.1");
    EXPECT_TRUE(again.HasKey("lastServerUrl"));
    for (auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "preferences.json") << "no temporary file is left behind";
}

TEST_F(PreferencesTest, CorruptFileIsReportedTreatedAsEmptyAndKeptUntilSave) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{ not json";
    Preferences prefs(file);
    EXPECT_FALSE(prefs.HasKey("lastServerUrl"));
    ASSERT_TRUE(prefs.loadError().has_value());
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
    EXPECT_EQ(Read(), "{ not json") << "nothing is overwritten before a save";
    prefs.SetString("k", "v");
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(Preferences(file).GetString("k"), "v");
}

TEST_F(PreferencesTest, PathResolution) {
    EXPECT_EQ(Preferences::ResolvePath("/tmp/x.json"), fs::path("/tmp/x.json"));
    ::setenv("LUMORA_PREFS", "/tmp/from-env.json", 1);
    EXPECT_EQ(Preferences::ResolvePath(), fs::path("/tmp/from-env.json"));
    ::unsetenv("LUMORA_PREFS");
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(Preferences::ResolvePath(), fs::path("/tmp/cfg/lumora/preferences.json"));
}
