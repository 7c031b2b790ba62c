/*
 * Checks a string store kept in a JSON file: what loading accepts, what a save writes, and what
 * happens to files already there. Tests plant a file by hand, construct Preferences on it, and
 * look at loadError, the captured log and the directory. A failed load leaves an empty store that
 * remembers its error; a later save then either sets the old file aside or, for a path that is not
 * a regular file, fails. The fixture gives each test its own directory, so a leftover temporary
 * file or backup shows up as an extra entry.
 */
#include "engine/core/support/Log.h"
#include "engine/core/files/Preferences.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Engine;
namespace fs = std::filesystem;

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    // The nested directory is not created here. Tests that write the file by hand create it first;
    // the others rely on Save to do so.
    PreferencesTest() : file(dir / "nested/preferences.json") {}
    // Gives an empty string when the file cannot be opened, so comparing with expected text also
    // catches a missing file.
    std::string Read() {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Must stay declared before file: members are initialised in declaration order, and file is
    // built from dir.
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
    // A second store has nothing in memory from the first, so the value can only have come from
    // the file.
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
    // Loading itself logs the error, once; the caller need not ask for loadError to have it
    // reported.
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
    EXPECT_EQ(Read(), "{ not json") << "nothing is overwritten before a save";
    prefs.SetString("k", "v");
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(Preferences(file).GetString("k"), "v");
}

TEST_F(PreferencesTest, ADeeplyNestedFileIsReportedWithThePlaceAndTreatedAsEmpty) {
    fs::create_directories(file.parent_path());
    // The brackets are never closed, so the text is also invalid JSON, yet the error expected
    // below is the nesting one, with its place.
    std::ofstream(file) << R"({"k": )" << std::string(20000, '[');
    Preferences prefs(file);
    EXPECT_FALSE(prefs.HasKey("k"));
    ASSERT_TRUE(prefs.loadError().has_value());
    std::string place = "/k";
    // The object is level 1 and the list at /k level 2, so level 129, the first beyond the limit,
    // lies 127 lists further in: /k followed by 127 times /0.
    for (int level = 1; level < 128; ++level)
        place += "/0";
    // rfind with position 0 matches at the start or not at all, so this tests a prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(prefs.loadError()->rfind(place + ": lists and objects nest deeper than 128 levels", 0), 0u)
        << *prefs.loadError();
}

TEST_F(PreferencesTest, AKeyGivenTwiceIsReportedWithTheKeyAndItsPlaceAndTreatedAsEmpty) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"lastServerUrl": "127.0.0.2", "lastServerUrl": "127.0.0.3"})";
    Preferences prefs(file);
    // Neither of the two values is taken, not even the first.
    EXPECT_FALSE(prefs.HasKey("lastServerUrl"));
    ASSERT_TRUE(prefs.loadError().has_value());
    EXPECT_EQ(prefs.loadError()->rfind("/lastServerUrl: the key \"lastServerUrl\" appears twice", 0), 0u)
        << *prefs.loadError();
}

TEST_F(PreferencesTest, PathResolution) {
    EXPECT_EQ(Preferences::ResolvePath("/tmp/x.json"), fs::path("/tmp/x.json"));
    ::setenv("LUMORA_PREFS", "/tmp/from-env.json", 1);
    // This variable gives the whole file path, while XDG_CONFIG_HOME below gives a directory to
    // which lumora/preferences.json is added. It is unset in between so that it cannot supply the
    // second answer.
    EXPECT_EQ(Preferences::ResolvePath(), fs::path("/tmp/from-env.json"));
    ::unsetenv("LUMORA_PREFS");
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(Preferences::ResolvePath(), fs::path("/tmp/cfg/lumora/preferences.json"));
}

namespace {
// A pid that no process has: a child that has been reaped.
pid_t DeadPid() {
    pid_t child = ::fork();
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // its copied buffers.
    if (child == 0)
        ::_exit(0);
    // Until the parent waits for it, an exited child remains as a zombie and its pid still counts
    // as existing.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}
} // namespace

TEST_F(PreferencesTest, SaveRemovesTemporaryFilesOfKilledSaves) {
    fs::create_directories(file.parent_path());
    // Builds the name a save by that process would use, such as preferences.json.tmp123, with
    // unfinished content.
    auto temp = [&](pid_t pid) {
        fs::path p = file;
        p += ".tmp" + std::to_string(pid);
        std::ofstream(p) << "{";
        return p;
    };
    const fs::path dead = temp(DeadPid());
    const fs::path live = temp(::getppid()); // a save still under way in another process
    // Needs a pid other than the parent's, or it would name the same file as live. Pid 1 serves,
    // unless the parent is pid 1, as can happen in a container; then 2 is used.
    const fs::path stale = temp(::getppid() == 1 ? 2 : 1);
    // Backdating sets this file apart from live: age alone must be enough for removal, even if a
    // process has that pid.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path other = dir / "nested/other.json.tmp1"; // another store's
    std::ofstream(other) << "{";

    Preferences prefs(file);
    prefs.SetString("k", "v");
    ASSERT_TRUE(prefs.Save());
    EXPECT_FALSE(fs::exists(dead)) << "its process is gone";
    EXPECT_FALSE(fs::exists(stale)) << "written an hour ago: its pid was reused";
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(PreferencesTest, TextThatIsNotUtf8IsRefusedBySave) {
    Preferences prefs(file);
    prefs.SetString("k", "v");
    // Puts a good file in place first, so the failed saves below have something they could damage.
    ASSERT_TRUE(prefs.Save());
    struct Case {
        std::string key, value, error;
    };
    // The byte e9 opens a three-byte UTF-8 sequence, but nothing follows it. A bad value is
    // reported by its key; a bad key is shown with the byte escaped, so the message stays
    // readable.
    const Case cases[] = {
        {"name", "caf\xe9",
         "Cannot save preferences: the value of 'name' is not UTF-8 text; store text only"},
        {"caf\xe9", "v", "Cannot save preferences: the key 'caf\\xe9' is not UTF-8 text; store text only"},
    };
    for (const auto& c : cases) {
        Preferences bad(file);
        bad.SetString(c.key, c.value);
        log.Clear();
        EXPECT_FALSE(bad.Save());
        EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{c.error});
        EXPECT_EQ(Read(), "{\n  \"k\": \"v\"\n}\n") << "the saved file is untouched";
        for (auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path().filename(), "preferences.json") << "no temporary file is left behind";
    }
}

TEST_F(PreferencesTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    fs::create_directories(file.parent_path());
    const fs::path fifo = dir / "nested/fifo.json";
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless load would
    // hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir / "nested/big.json";
    // The value alone fills the limit and the JSON around it adds 9 bytes. The text is valid, so
    // size is the one reason to refuse it.
    std::ofstream(big) << "{\"k\": \"" << std::string(Preferences::MaxBytes, 'x') << "\"}";

    for (const fs::path& path : {fifo, fs::path("/dev/zero")}) {
        log.Clear();
        Preferences prefs(path); // returns at once instead of blocking or reading for ever
        ASSERT_TRUE(prefs.loadError().has_value()) << path;
        ASSERT_EQ(log.Messages(LogLevel::Error).size(), 1u);
        EXPECT_NE(log.Messages(LogLevel::Error)[0].find("not a regular file"), std::string::npos);
        prefs.SetString("k", "v");
        EXPECT_FALSE(prefs.Save()) << "a save would put a file in place of " << path;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists("/dev/zero.tmp" + std::to_string(::getpid())));

    log.Clear();
    Preferences large(big);
    ASSERT_TRUE(large.loadError().has_value());
    EXPECT_EQ(*large.loadError(), fmt::format("is {} bytes, more than the 1 MiB a file of this kind may hold",
                                              fs::file_size(big)));
    EXPECT_FALSE(large.HasKey("k"));
}

// A file that failed to load holds whatever the user had: the first save keeps it, byte for byte, under a
// name the log gives, and never replaces an earlier copy.
TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
    // Every entry ends in a comma and the object is never closed, which makes this a truncated
    // file of about 60 KB.
    std::string manyKeys = "{";
    for (int i = 0; i < 2500; ++i)
        manyKeys += fmt::format("\"key{0}\": \"value {0}\", ", i);
    // The kinds include valid JSON of the wrong shape, a list at the root and a number as a value,
    // which must count as failed loads too. The binary text is given its length because it
    // contains a NUL.
    const struct {
        const char* kind;
        std::string contents;
    } cases[] = {
        {"truncated", manyKeys},
        {"binary", std::string("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12)},
        {"NUL-filled", std::string(4096, '\0')},
        {"a list", R"(["a", "b"])"},
        {"wrong-typed", R"({"lastServerUrl": 17})"},
        {"200 deep", R"({"k": )" + std::string(200, '[') + std::string(200, ']') + "}"},
        {"too large", "{\"k\": \"" + std::string(Preferences::MaxBytes, 'x') + "\"}"},
    };
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Clears the copy left by the previous case; otherwise the next one would go to .bad2 and
        // the check on .bad would read old content.
        for (auto& entry : fs::directory_iterator(file.parent_path()))
            fs::remove(entry.path());
        std::ofstream(file, std::ios::binary) << c.contents;
        log.Clear();
        Preferences prefs(file);
        ASSERT_TRUE(prefs.loadError().has_value());
        prefs.SetString("lastServerUrl", "127.0.0.1");
        ASSERT_TRUE(prefs.Save());
        const fs::path aside = file.string() + ".bad";
        std::ifstream in(aside, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(in), {});
        // Compares inside EXPECT_TRUE so that a failure prints two sizes instead of up to a
        // megabyte of content.
        EXPECT_TRUE(kept == c.contents) << "kept " << kept.size() << " of " << c.contents.size() << " bytes";
        const auto warnings = log.Messages(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(aside.string()), std::string::npos) << warnings[0];
        EXPECT_EQ(Preferences(file).GetString("lastServerUrl"), "127.0.0.1");

        // The file on disk is now the store's own good one, so a second save through the same
        // object must not set it aside.
        prefs.SetString("lastServerUrl", "127.0.0.2");
        ASSERT_TRUE(prefs.Save());
        EXPECT_FALSE(fs::exists(file.string() + ".bad2")) << "only the file that failed to load is kept";
    }

    std::ofstream(file, std::ios::binary) << "{ a second bad file";
    Preferences again(file);
    // Nothing was set before this save, and the bad file is still kept. The last case left its
    // .bad in place, so this copy takes the next name, .bad2.
    ASSERT_TRUE(again.Save());
    std::ifstream second(file.string() + ".bad2", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "{ a second bad file");
    EXPECT_TRUE(fs::exists(file.string() + ".bad")) << "an earlier copy is never replaced";
}
