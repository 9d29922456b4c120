// The conversion's files on POSIX: modes, links, devices and FIFOs, the
// system's reasons, and a write that the file-size limit stops.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "convert/testing/convert.h"
#include "convert/testing/child_posix.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using testing::Bytes;
using testing::ConvertTest;
using testing::RandomBytes;
using testing::ReadFile;
using testing::WriteFile;

TEST_F(ConvertTest, ExistingOutputIsReplacedWholeAndKeepsItsMode) {
  // The old file is 12,345 bytes longer than an image, so writing over it without cutting it would
  // leave a tail of 0xAA.
  WriteFile(Path("out.bin"), Bytes(kImageSize + 12345, 0xAA));
  ASSERT_EQ(chmod(Path("out.bin").c_str(), 0640), 0);
  Bytes image = Convert(Bytes(100, 9));
  EXPECT_EQ(testing::Difference(image, testing::ReferenceImage(Bytes(100, 9))),
            "");
  struct stat st;
  ASSERT_EQ(stat(Path("out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing but the input and the output may remain, so a temporary file left behind fails here.
  EXPECT_EQ(Listing(), (std::set<std::string>{"in.wav", "out.bin"}));
}

TEST_F(ConvertTest, OutputThroughALinkReplacesTheFileAndKeepsTheLink) {
  WriteFile(Path("real.bin"), Bytes(10, 1));
  // The target is relative, so it is resolved from the link's own folder and not from the working
  // directory.
  fs::create_symlink("real.bin", Path("out.bin"));
  Bytes input = RandomBytes(500, 5);
  Convert(input);
  // Moving the new image over the link itself would make out.bin a regular file and leave the ten
  // old bytes in real.bin.
  EXPECT_TRUE(fs::is_symlink(Path("out.bin")));
  EXPECT_EQ(testing::Difference(ReadFile(Path("real.bin")),
                                testing::ReferenceImage(input)),
            "");
}

TEST_F(ConvertTest, DeviceOutputIsWrittenInPlace) {
  WriteFile(Path("in.wav"), Bytes(3000, 77));
  EXPECT_NO_THROW(ConvertWavToFlashImage(Path("in.wav"), "/dev/null"));

  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  Bytes received;
  // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
  // own, started before the conversion.
  std::thread reader([&] { received = ReadFile(Path("pipe")); });
  EXPECT_NO_THROW(ConvertWavToFlashImage(Path("in.wav"), Path("pipe")));
  // The thread fills `received` by reference, so it must have ended before the bytes are compared.
  reader.join();
  EXPECT_EQ(testing::Difference(received,
                                testing::ReferenceImage(Bytes(3000, 77))),
            "");
}

TEST_F(ConvertTest, FailuresAreReportedAndLeaveTheOldOutputIntact) {
  const Bytes old_output(1000, 0x5A);
  WriteFile(Path("in.wav"), Bytes(100, 1));
  fs::create_directory(Path("folder"));
  // /proc/self/mem opens but fails on its first read, since address 0 is not mapped, and /dev/full
  // opens but takes no bytes. The other cases fail earlier, when a file is opened or created.
  struct Case {
    std::string input, output, message;
  } cases[] = {
      {Path("missing.wav"), Path("old.bin"),
       "cannot open '" + Path("missing.wav") +
           "' for reading: No such file or directory"},
      {Path("folder"), Path("old.bin"),
       "cannot open '" + Path("folder") + "' for reading: Is a directory"},
      {"/proc/self/mem", Path("old.bin"),
       "cannot read '/proc/self/mem': Input/output error"},
      {Path("in.wav"), Path("nowhere/out.bin"),
       "cannot create '" + Path("nowhere/out.bin") +
           "': No such file or directory"},
      {Path("in.wav"), Path("folder"),
       "cannot create '" + Path("folder") + "': Is a directory"},
      {Path("in.wav"), "/dev/full",
       "cannot write '/dev/full': No space left on device"},
  };
  for (const Case& c : cases) {
    ExpectFailureLeavesTheOldOutput(c.input, c.output, c.message, old_output);
  }
}

TEST_F(ConvertTest, WriteFailingMidwayLeavesTheOldOutputIntact) {
  const Bytes old_output(1000, 0x5A);
  WriteFile(Path("in.wav"), Bytes(100, 1));
  WriteFile(Path("old.bin"), old_output);
  std::set<std::string> before = Listing();
  // In a child process, so that the file-size limit binds nothing else.
  const std::string message = testing::InChild([&] {
    // By default this signal kills the process; ignored, it lets the write fail with EFBIG, the
    // "File too large" expected below.
    signal(SIGXFSZ, SIG_IGN);
    // The limit of 1 MiB is a quarter of the image, so the write starts well and fails on the way.
    struct rlimit limit = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      ConvertWavToFlashImage(Path("in.wav"), Path("old.bin"));
    } catch (const ConvertError& e) {
      // The child's memory is its own, so the outcome goes back to the test as the returned text.
      return std::string(e.what());
    }
    return std::string("no error");
  });
  // The message names the output the caller asked for, not the temporary file that hit the limit.
  EXPECT_EQ(message, "cannot write '" + Path("old.bin") + "': File too large");
  EXPECT_EQ(ReadFile(Path("old.bin")), old_output);
  EXPECT_EQ(Listing(), before);
}

}  // namespace
}  // namespace flash
