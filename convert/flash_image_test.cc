#include "convert/flash_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "convert/file_testing.h"
#include "convert/image_testing.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

using testing::ReadFile;
using testing::WriteFile;

class ConvertTest : public testing::FolderTest {
 protected:
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  // Converts `input` through files and returns the image written.
  Bytes Convert(const Bytes& input) {
    WriteFile(Path("in.wav"), input);
    ConvertWavToFlashImage(Path("in.wav"), Path("out.bin"));
    return ReadFile(Path("out.bin"));
  }
};

TEST_F(ConvertTest, ImageIsExactForInputsOfEveryLength) {
  Bytes full = RandomBytes(kInputBytesUsed, 1);
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"header only, cut", Bytes(20, 0x55)},
      {"header only", Bytes(44, 0x55)},
      {"one sample", Bytes(45, 0)},
      {"half the samples", RandomBytes(44 + 10000, 2)},
      {"all samples", full},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Difference(Convert(c.input),
                                  testing::ReferenceImage(c.input)),
              "")
        << c.name;
  }
}

TEST_F(ConvertTest, MissingSamplesAreFilledWithHalfValue) {
  // An empty input: every period is FF x 16, 00 x 16.
  Bytes image = Convert({});
  ASSERT_EQ(image.size(), kImageSize);
  for (std::size_t i = 0; i < kImageSize; ++i) {
    ASSERT_EQ(image[i], i % 32 < 16 ? 0xFF : 0x00) << "byte " << i;
  }
  // One sample of 0: its slot is all zero, the rest the pattern of 128.
  image = Convert(Bytes(45, 0));
  for (std::size_t i = 0; i < 192; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[192], 0xFF);
  EXPECT_EQ(image[192 + 16], 0x00);
  EXPECT_EQ(image[kImageSize - 17], 0xFF);
  EXPECT_EQ(image[kImageSize - 16], 0x00);
}

TEST_F(ConvertTest, LastSampleFillsOnlyTheLastTwoPeriods) {
  Bytes input = RandomBytes(kInputBytesUsed, 3);
  input[kInputBytesUsed - 1] = 0;
  Bytes low = Convert(input);
  input[kInputBytesUsed - 1] = 200;
  Bytes high = Convert(input);
  std::size_t first_difference = 0;
  while (low[first_difference] == high[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, kImageSize - 64);
  for (std::size_t i = kImageSize - 64; i < kImageSize; ++i) {
    EXPECT_EQ(low[i], 0) << i;
    EXPECT_EQ(high[i], i % 32 < 25 ? 0xFF : 0x00) << i;
  }
}

TEST_F(ConvertTest, BytesPastTheLastSampleHaveNoEffect) {
  Bytes longer = RandomBytes(kInputBytesUsed + 5000, 4);
  Bytes cut(longer.begin(), longer.begin() + kInputBytesUsed);
  EXPECT_EQ(testing::Difference(Convert(longer), Convert(cut)), "");
}

TEST_F(ConvertTest, ExistingOutputIsReplacedWholeAndKeepsItsMode) {
  WriteFile(Path("out.bin"), Bytes(kImageSize + 12345, 0xAA));
  ASSERT_EQ(chmod(Path("out.bin").c_str(), 0640), 0);
  Bytes image = Convert(Bytes(100, 9));
  EXPECT_EQ(testing::Difference(image, testing::ReferenceImage(Bytes(100, 9))),
            "");
  struct stat st;
  ASSERT_EQ(stat(Path("out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(), (std::set<std::string>{"in.wav", "out.bin"}));
}

TEST_F(ConvertTest, OutputThroughALinkReplacesTheFileAndKeepsTheLink) {
  WriteFile(Path("real.bin"), Bytes(10, 1));
  fs::create_symlink("real.bin", Path("out.bin"));
  Bytes input = RandomBytes(500, 5);
  Convert(input);
  EXPECT_TRUE(fs::is_symlink(Path("out.bin")));
  EXPECT_EQ(testing::Difference(ReadFile(Path("real.bin")),
                                testing::ReferenceImage(input)),
            "");
}

TEST_F(ConvertTest, SameFileAsInputAndOutputGivesTheImageOfTheInput) {
  Bytes input = RandomBytes(kInputBytesUsed, 6);
  WriteFile(Path("song.wav"), input);
  ConvertWavToFlashImage(Path("song.wav"), Path("song.wav"));
  EXPECT_EQ(testing::Difference(ReadFile(Path("song.wav")),
                                testing::ReferenceImage(input)),
            "");
}

TEST_F(ConvertTest, DeviceOutputIsWrittenInPlace) {
  WriteFile(Path("in.wav"), Bytes(3000, 77));
  EXPECT_NO_THROW(ConvertWavToFlashImage(Path("in.wav"), "/dev/null"));

  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] { received = ReadFile(Path("pipe")); });
  EXPECT_NO_THROW(ConvertWavToFlashImage(Path("in.wav"), Path("pipe")));
  reader.join();
  EXPECT_EQ(testing::Difference(received,
                                testing::ReferenceImage(Bytes(3000, 77))),
            "");
}

// Every failure names the file and the reason, and leaves what was at the
// output path as it was, with no stray file beside it.
TEST_F(ConvertTest, FailuresAreReportedAndLeaveTheOldOutputIntact) {
  const Bytes old_output(1000, 0x5A);
  WriteFile(Path("in.wav"), Bytes(100, 1));
  fs::create_directory(Path("folder"));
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
    WriteFile(Path("old.bin"), old_output);
    std::set<std::string> before = Listing();
    try {
      ConvertWavToFlashImage(c.input, c.output);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(ReadFile(Path("old.bin")), old_output) << c.message;
    EXPECT_EQ(Listing(), before) << c.message;
  }
}

TEST_F(ConvertTest, WriteFailingMidwayLeavesTheOldOutputIntact) {
  const Bytes old_output(1000, 0x5A);
  WriteFile(Path("in.wav"), Bytes(100, 1));
  WriteFile(Path("old.bin"), old_output);
  std::set<std::string> before = Listing();
  // In a child process, so that the file-size limit binds nothing else; the
  // child reports the error text through a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = "no error";
    try {
      ConvertWavToFlashImage(Path("in.wav"), Path("old.bin"));
    } catch (const ConvertError& e) {
      message = e.what();
    }
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(message, "cannot write '" + Path("old.bin") + "': File too large");
  EXPECT_EQ(ReadFile(Path("old.bin")), old_output);
  EXPECT_EQ(Listing(), before);
}

TEST_F(ConvertTest, ErrorCarriesTheSystemReason) {
  try {
    ConvertWavToFlashImage(Path("missing.wav"), Path("out.bin"));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

}  // namespace
}  // namespace flash
