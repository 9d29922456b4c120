// Reading the start of a FIFO.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "convert/testing/file_head.h"
#include "convert/input_file.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

class FifoHeadTest : public testing::FileHeadTest {
 protected:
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

TEST_F(FifoHeadTest, PipeHasALengthOnlyWhenItEndsWithinTheLimit) {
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

}  // namespace
}  // namespace flash
