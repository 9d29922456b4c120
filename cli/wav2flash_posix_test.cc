// wav2flash on POSIX: standard output that is full, closed or a broken
// pipe, and a FIFO as the output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "cli/wav2flash_testing.h"
#include "convert/image_testing.h"
#include "convert/wav_testing.h"

namespace {

using flash::testing::Bytes;
using flash::testing::PlainWav;
using flash::testing::Ramp;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Stdout;
using wav2flash::testing::Wav2flashTest;

// Every write to standard output is checked: output that cannot be written
// is an error with the reason, status 1, also for a pipe that closed early.
TEST_F(Wav2flashTest, StandardOutputThatCannotBeWrittenIsAnError) {
  const Bytes input = PlainWav(Ramp(1000));
  std::string in = Put("in.wav", input);
  std::string image = Put("good.bin", flash::testing::ReferenceImage(input));
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"--version"}, {"--info", in}, {"--verify", image, in}};
  struct Case {
    Stdout to;
    const char* reason;
  } cases[] = {
      {Stdout::kFull, "No space left on device"},
      {Stdout::kClosed, "Bad file descriptor"},
      {Stdout::kBrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    for (const auto& args : commands) {
      Result r = RunWav2flash(args, "", c.to);
      EXPECT_EQ(r.status, 1) << args[0] << ", " << c.reason;
      EXPECT_EQ(r.err, std::string("wav2flash: cannot write standard output: ") +
                           c.reason + "\n")
          << args[0];
    }
  }
  // A conversion writes nothing there, and a closed standard output does
  // not end up inside the image.
  Result r = RunWav2flash({in, Path("out.bin")}, "", Stdout::kClosed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(flash::testing::Difference(Get("out.bin"),
                                       flash::testing::ReferenceImage(input)),
            "");
}

TEST_F(Wav2flashTest, FifoOutputWhoseReaderGoesAwayIsAnError) {
  std::string in = Put("in.wav", PlainWav(Ramp(1000)));
  const std::string fifo = Path("chip.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buf[100];
    (void)!read(fd, buf, sizeof buf);
    close(fd);
  });
  Result r = RunWav2flash({in, fifo});
  reader.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot write '" + fifo + "': Broken pipe\n");
}

}  // namespace
