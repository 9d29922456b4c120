/*
 * Checks the bytes and length that ReadFileHead gives for files longer and shorter than the limit
 * or equal to it, and its messages for a missing file and a folder.
 */
#include "convert/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "convert/testing/file.h"
#include "convert/testing/file_head.h"
#include "convert/flash_image.h"
#include "convert/testing/system.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::FileHeadTest;

TEST_F(FileHeadTest, RegularFileGivesItsLengthAndOnlyTheFirstBytes) {
  Write(Path("f"), 1000);
  // The reader asks for 101 bytes and gets them, so the length must come from the stream and not
  // from the count read.
  FileHead head = ReadFileHead(Path("f"), 100);
  EXPECT_EQ(head.bytes.size(), 100u);
  EXPECT_EQ(head.bytes[99], 99);
  EXPECT_EQ(head.length, 1000u);
  head = ReadFileHead(Path("f"), 5000);
  EXPECT_EQ(head.bytes.size(), 1000u);
  EXPECT_EQ(head.length, 1000u);
  // Of the 1,001 bytes asked for 1,000 come, which shows that the file ends exactly at the limit.
  head = ReadFileHead(Path("f"), 1000);
  EXPECT_EQ(head.bytes.size(), 1000u);
  EXPECT_EQ(head.length, 1000u);
}

TEST_F(FileHeadTest, FailuresNameTheFile) {
  fs::create_directory(Path("folder"));
  struct Case {
    std::string path, message;
  } cases[] = {
      {Path("missing"), "cannot open '" + Path("missing") +
                            "' for reading: " + testing::NoSuchFileReason()},
      {Path("folder"),
       "cannot open '" + Path("folder") + "' for reading: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      ReadFileHead(c.path, 10);
      // Unlike FAIL, this lets the loop go on to the next case.
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace flash
