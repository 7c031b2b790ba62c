#include "engine/base/FileReader.h"
#include "engine/base/JsonKeys.h"
#include "engine/base/JsonNesting.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

using namespace Engine;
namespace fs = std::filesystem;

namespace {

TEST(FileReaderTest, ReadsRegularFilesUpToTheLimit) {
    Testing::TempDir dir{"lumora-reader"};
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read.
    std::ofstream(dir / "ten") << "0123456789";
    std::ofstream(dir / "empty");
    auto ten = FileReader::Read(dir / "ten", 10);
    ASSERT_TRUE(ten) << ten.error;
    EXPECT_EQ(ten.contents, "0123456789");
    EXPECT_EQ(FileReader::Read(dir / "empty", 10).contents, "");

    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9, and a refused
    // file hands back no partial contents.
    auto big = FileReader::Read(dir / "ten", 9);
    EXPECT_EQ(big.status, FileReader::Status::TooLarge);
    EXPECT_EQ(big.error, "is 10 bytes, more than the 9 bytes a file of this kind may hold");
    EXPECT_EQ(big.contents, "");
}

TEST(FileReaderTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    Testing::TempDir dir{"lumora-reader"};
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        FileReader::Status status;
        std::string error;
    };
    const Case cases[] = {
        {dir / "fifo", FileReader::Status::NotRegular,
         "is a FIFO, not a regular file; give the path of a file"},
        {"/dev/zero", FileReader::Status::NotRegular,
         "is a character device, not a regular file; give the path of a file"},
        {dir.path(), FileReader::Status::NotRegular,
         "is a directory, not a regular file; give the path of a file"},
        {dir / "missing", FileReader::Status::CannotOpen, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto result = FileReader::Read(c.path, 1u << 20);
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.error, c.error) << c.path;
    }
}

TEST(FileReaderTest, FilesThatReportNoSizeAreStillCut) {
    // /proc files say they are empty regular files and then produce text.
    auto small = FileReader::Read("/proc/self/status", 1u << 20);
    ASSERT_TRUE(small) << small.error;
    EXPECT_NE(small.contents.find("Pid:"), std::string::npos);
    // With a reported size of zero, a check made before reading would let this through; the limit
    // has to hold for the bytes actually read.
    EXPECT_EQ(FileReader::Read("/proc/self/status", 16).status, FileReader::Status::TooLarge);
}

TEST(FileReaderTest, DescribesLimits) {
    EXPECT_EQ(FileReader::DescribeSize(16u << 20), "16 MiB");
    EXPECT_EQ(FileReader::DescribeSize(1024), "1 KiB");
    // 1000 is no whole multiple of 1024, so it is given in bytes and not rounded.
    EXPECT_EQ(FileReader::DescribeSize(1000), "1000 bytes");
}

} // namespace

namespace {

TEST(JsonNestingTest, FindsThePlaceWhereTheLimitIsPassed) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::optional<std::string> pointer;
    };
    // Objects and arrays count alike as levels, and the pointer names the first container beyond
    // the limit. In "[[[1]]]" with limit 2 that is the third bracket, element 0 of element 0,
    // hence "/0/0".
    const Case cases[] = {
        {"[[1]]", 2, std::nullopt},
        {"[[[1]]]", 2, "/0/0"},
        {"{\"a\": {\"b\": [1, 2]}}", 3, std::nullopt},
        {"{\"a\": {\"b\": [1, 2]}}", 2, "/a/b"},
        // elements and keys before the deep one move the place
        {"[0, [1], {\"x\": 1, \"y\": [[]]}]", 3, "/2/y/0"},
        // brackets and quotes inside strings are text, keys are decoded, "/" and "~" escaped
        {"{\"[[\\\"[\": [\"]]]]\", {\"a/b~\": [[]]}]}", 3, "/[[\"[/1/a~1b~0"},
        // a scalar root and text that is not JSON at all are the parser's business
        {"\"[[[[\"", 1, std::nullopt},
        {"]]]}}} [", 1, std::nullopt},
        {"{]]]} [[", 1, "/0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonNesting::FindTooDeep(c.text, c.limit), c.pointer) << c.text << " limit " << c.limit;
}

TEST(JsonNestingTest, DeepFilesAreRefusedBeforeAnyParseWithBoundedPointers) {
    Testing::TempDir dir{"lumora-reader"};
    std::string deep;
    // The 40000 brackets opened here are never closed, so the text is not valid JSON. Getting
    // TooDeep back shows that the depth check comes before any parse error.
    for (int i = 0; i < 20000; ++i)
        deep += "{\"children\": [";
    std::ofstream(dir / "deep.json") << deep;
    auto read = FileReader::ReadJson(dir / "deep.json", 1u << 20);
    EXPECT_EQ(read.status, FileReader::Status::TooDeep);
    EXPECT_EQ(read.contents, "");
    std::string expected;
    // Each repetition opens an object and an array, two levels. With 128 levels allowed, the 129th
    // is the object reached after 64 steps of "/children/0".
    for (std::size_t level = 0; level < JsonNesting::MaxDepth / 2; ++level)
        expected += "/children/0";
    EXPECT_EQ(read.pointer, expected);
    EXPECT_THAT(read.error, ::testing::HasSubstr("deeper than 128 levels"));

    // A long key is cut in the pointer, so the place stays short whatever the file holds.
    std::string longKey(1 << 20, 'k');
    std::ofstream(dir / "key.json") << "{\"" + longKey + "\": [[]]}";
    // The key alone fills 1 MiB, so the size limit is 2 MiB here and the refusal comes from the
    // depth limit of 2: the object and its array fit, the inner array does not.
    auto keyed = FileReader::ReadJson(dir / "key.json", 2u << 20, 2);
    EXPECT_EQ(keyed.pointer, "/" + std::string(JsonNesting::MaxKeyBytes, 'k') + ".../0");

    std::ofstream(dir / "flat.json") << "[[[]]]";
    // The third argument sets the depth limit: three levels pass with 3, and with 2 the innermost
    // array is reported.
    EXPECT_TRUE(FileReader::ReadJson(dir / "flat.json", 100, 3));
    EXPECT_EQ(FileReader::ReadJson(dir / "flat.json", 100, 2).pointer, "/0/0");
}

} // namespace

TEST(JsonKeysTest, FindsTheFirstKeyGivenTwiceInOneObject) {
    struct Case {
        std::string text;
        std::optional<std::string> key, pointer;
    };
    const Case cases[] = {
        {R"({"width": 1.6, "height": 0.9})", std::nullopt, std::nullopt},
        {R"({"width": 1.6, "width": -3})", "width", "/width"},
        // the same key in different objects, or as a value, is no repeat
        {R"({"a": {"x": 1}, "b": {"x": 2}, "c": "a", "d": ["a", "a"]})", std::nullopt, std::nullopt},
        {R"([{"x": 1}, {"x": 2}])", std::nullopt, std::nullopt},
        // the place: elements and keys before it, nested objects, "/" and "~" escaped
        {R"({"anchors": [{}, {"plane": {"w": 1, "h": 2, "w": 3}}]})", "w", "/anchors/1/plane/w"},
        {R"({"a/b~": {"k": 1, "k": 2}})", "k", "/a~1b~0/k"},
        // keys compare as the parser decodes them
        {R"({"width": 1, "w\u0069dth": 2})", "width", "/width"},
        {R"({"\"q\"": 1, "\u0022q\u0022": 2})", "\"q\"", "/\"q\""},
        {R"({"\ud83d\ude00": 1, "😀": 2})", "😀", "/😀"},
        {R"({"a\\": 1, "a\\\\": 2})", std::nullopt, std::nullopt},
        // a key closed by an object keeps no company with the keys after it
        {R"({"o": {"k": 1}, "k": 2})", std::nullopt, std::nullopt},
        // text that is not JSON is the parser's business
        {R"("just a string")", std::nullopt, std::nullopt},
        {R"(}}]] {"k")", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = JsonKeys::FindDuplicate(c.text);
        EXPECT_EQ(found.has_value(), c.key.has_value()) << c.text;
        if (found && c.key) {
            EXPECT_EQ(found->key, *c.key) << c.text;
            EXPECT_EQ(found->pointer, *c.pointer) << c.text;
        }
    }
}

TEST(JsonKeysTest, AFileWithAKeyGivenTwiceIsRefusedWithTheKeyAndItsPlace) {
    Testing::TempDir dir{"lumora-reader"};
    std::ofstream(dir / "twice.json") << R"({"objects": [{"name": "A", "name": "B"}]})";
    auto read = FileReader::ReadJson(dir / "twice.json", 1u << 20);
    EXPECT_EQ(read.status, FileReader::Status::DuplicateKey);
    EXPECT_TRUE(read.atPlace());
    EXPECT_EQ(read.contents, "");
    EXPECT_EQ(read.pointer, "/objects/0/name");
    EXPECT_THAT(read.error, ::testing::HasSubstr("the key \"name\" appears twice in this object"));

    // A long key is cut in the pointer and in the message, as the nesting check cuts it.
    const std::string longKey(1 << 16, 'k');
    std::ofstream(dir / "long.json") << "{\"" + longKey + "\": 1, \"" + longKey + "\": 2}";
    auto cut = FileReader::ReadJson(dir / "long.json", 1u << 20);
    EXPECT_EQ(cut.pointer, "/" + std::string(JsonNesting::MaxKeyBytes, 'k') + "...");
    EXPECT_LT(cut.error.size(), 300u);
}
