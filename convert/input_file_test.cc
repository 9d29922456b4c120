#include "convert/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "convert/file_testing.h"
#include "convert/flash_image.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FileHeadTest : public testing::FolderTest {
 protected:

  void Write(const std::string& path, std::size_t n) {
    std::ofstream f(path, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) f.put(static_cast<char>(i));
  }

  // Reads the head of a FIFO that a writer fills with `n` bytes.
  FileHead ReadFifo(std::size_t n, std::size_t limit) {
    fs::remove(Path("pipe"));
    EXPECT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    std::thread writer([&] { Write(Path("pipe"), n); });
    FileHead head = ReadFileHead(Path("pipe"), limit);
    writer.join();
    return head;
  }
};

TEST_F(FileHeadTest, RegularFileGivesItsLengthAndOnlyTheFirstBytes) {
  Write(Path("f"), 1000);
  FileHead head = ReadFileHead(Path("f"), 100);
  EXPECT_EQ(head.bytes.size(), 100u);
  EXPECT_EQ(head.bytes[99], 99);
  EXPECT_EQ(head.length, 1000u);
  head = ReadFileHead(Path("f"), 5000);
  EXPECT_EQ(head.bytes.size(), 1000u);
  EXPECT_EQ(head.length, 1000u);
  head = ReadFileHead(Path("f"), 1000);
  EXPECT_EQ(head.bytes.size(), 1000u);
  EXPECT_EQ(head.length, 1000u);
}

TEST_F(FileHeadTest, PipeHasALengthOnlyWhenItEndsWithinTheLimit) {
  FileHead head = ReadFifo(300, 1000);
  EXPECT_EQ(head.bytes.size(), 300u);
  EXPECT_EQ(head.length, 300u);
  head = ReadFifo(300, 300);
  EXPECT_EQ(head.length, 300u);
  // The writer's 300 bytes go into the pipe in one write before the reader
  // can stop, so its early close breaks nothing.
  head = ReadFifo(300, 100);
  EXPECT_EQ(head.bytes.size(), 100u);
  EXPECT_EQ(head.length, std::nullopt);
}

TEST_F(FileHeadTest, FailuresNameTheFile) {
  fs::create_directory(Path("folder"));
  struct Case {
    std::string path, message;
  } cases[] = {
      {Path("missing"), "cannot open '" + Path("missing") +
                            "' for reading: No such file or directory"},
      {Path("folder"),
       "cannot open '" + Path("folder") + "' for reading: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      ReadFileHead(c.path, 10);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace flash
