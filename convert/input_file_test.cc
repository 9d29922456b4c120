#include "convert/input_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "convert/file_system.h"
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

// A stream of `content` that gives at most `chunk` bytes a read, as a pipe
// does, and says it is `length` bytes long (a regular file whose length
// was taken when it was opened); it keeps the largest buffer it was offered.
class FakeStream : public InputStream {
 public:
  FakeStream(std::size_t size, std::optional<std::uint64_t> length,
             std::size_t chunk)
      : size_(size), length_(length), chunk_(chunk) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    largest_offer = std::max(largest_offer, buffer.size());
    const std::size_t n = std::min({buffer.size(), size_ - at_, chunk_});
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(at_ + i);
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> Length() override { return length_; }

  std::size_t largest_offer = 0;

 private:
  std::size_t size_, at_ = 0;
  std::optional<std::uint64_t> length_;
  std::size_t chunk_;
};

// The head of a short file is read into a buffer of about its own size,
// not into one of the whole limit (whose pages the system would have to
// give the process, each with a fault); a pipe's buffer grows as the pipe
// goes on. Whatever the buffer's steps, the head is the same.
TEST(StreamHeadTest, BufferGrowsOnlyAsFarAsTheStreamGoes) {
  constexpr std::size_t kLimit = 1 << 20, kMiB = 1 << 20;
  constexpr std::size_t kPipe = 65536;  // as much as a pipe holds
  const std::optional<std::uint64_t> pipe;
  struct Case {
    const char* what;
    std::size_t size;                      // what the stream holds
    std::optional<std::uint64_t> told;     // the length it says it has
    std::size_t bytes;                     // of the head
    std::optional<std::uint64_t> length;   // the head's length
    std::size_t largest_offer;             // at most
  } cases[] = {
      {"a short file", 30000, 30000, 30000, 30000, 30001},
      {"an empty file", 0, 0, 0, 0, 1},
      {"a file as long as the limit", kLimit, kLimit, kLimit, kLimit, kLimit + 1},
      {"a file longer than the limit", 3 * kMiB, 3 * kMiB, kLimit, 3 * kMiB, kLimit + 1},
      {"a file that grew since it was opened", 50000, 30000, 50000, 50000, kLimit + 1},
      {"one that grew past the limit", 3 * kMiB, 30000, kLimit, kLimit + 1, kLimit + 1},
      {"a file that shrank since it was opened", 1000, 30000, 1000, 1000, 30001},
      {"a short pipe", 300, pipe, 300, 300, kLimit / 16 + 1},
      {"a pipe that fills its first buffer", kLimit / 16 + 1, pipe, kLimit / 16 + 1,
       kLimit / 16 + 1, kLimit / 8 + 1},
      {"a pipe as long as the limit", kLimit, pipe, kLimit, kLimit, kLimit + 1},
      {"a pipe one byte longer", kLimit + 1, pipe, kLimit, std::nullopt, kLimit + 1},
      {"a long pipe", 3 * kMiB, pipe, kLimit, std::nullopt, kLimit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStream stream(c.size, c.told, c.told ? c.size : kPipe);
    const FileHead head = ReadStreamHead(stream, "in", kLimit);
    ASSERT_EQ(head.bytes.size(), c.bytes);
    for (std::size_t i = 0; i < head.bytes.size(); i += 4099) {
      ASSERT_EQ(head.bytes[i], static_cast<std::uint8_t>(i)) << "at byte " << i;
    }
    if (!head.bytes.empty()) {
      EXPECT_EQ(head.bytes.back(), static_cast<std::uint8_t>(head.bytes.size() - 1));
    }
    EXPECT_EQ(head.length, c.length);
    EXPECT_LE(stream.largest_offer, c.largest_offer);
  }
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
