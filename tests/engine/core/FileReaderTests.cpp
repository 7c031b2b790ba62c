#include "engine/base/FileReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

using namespace Engine;
namespace fs = std::filesystem;

namespace {

TEST(FileReaderTest, ReadsRegularFilesUpToTheLimit) {
    Testing::TempDir dir{"lumora-reader"};
    std::ofstream(dir / "ten") << "0123456789";
    std::ofstream(dir / "empty");
    auto ten = FileReader::Read(dir / "ten", 10);
    ASSERT_TRUE(ten) << ten.error;
    EXPECT_EQ(ten.contents, "0123456789");
    EXPECT_EQ(FileReader::Read(dir / "empty", 10).contents, "");

    auto big = FileReader::Read(dir / "ten", 9);
    EXPECT_EQ(big.status, FileReader::Status::TooLarge);
    EXPECT_EQ(big.error, "is 10 bytes, more than the 9 bytes a file of this kind may hold");
    EXPECT_EQ(big.contents, "");
}

TEST(FileReaderTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    Testing::TempDir dir{"lumora-reader"};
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
    EXPECT_EQ(FileReader::Read("/proc/self/status", 16).status, FileReader::Status::TooLarge);
}

TEST(FileReaderTest, DescribesLimits) {
    EXPECT_EQ(FileReader::DescribeSize(16u << 20), "16 MiB");
    EXPECT_EQ(FileReader::DescribeSize(1024), "1 KiB");
    EXPECT_EQ(FileReader::DescribeSize(1000), "1000 bytes");
}

} // namespace
