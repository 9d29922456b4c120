// wav2flash on POSIX: standard output that is full, closed, a broken pipe
// or a terminal, a FIFO as the output, standard input, an output that
// cannot be read, and names that only POSIX allows.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "cli/wav2flash_testing.h"
#include "convert/file_testing.h"
#include "convert/flash_image.h"
#include "convert/image_testing.h"
#include "convert/wav_testing.h"
#include "convert/wav_writer.h"

namespace {

using flash::testing::Bytes;
using flash::testing::PlainWav;
using flash::testing::Ramp;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Stdout;
using wav2flash::testing::Wav2flashTest;

// Every write to standard output is checked: output that cannot be written
// is an error with the reason, status 1 (2 for --verify), also for a pipe
// that closed early.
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
      // --verify that cannot say so cannot tell.
      Result r = RunWav2flash(args, "", c.to);
      EXPECT_EQ(r.status, args[0] == "--verify" ? 2 : 1)
          << args[0] << ", " << c.reason;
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

// '-' is standard input for INPUT (a pipe or a file) and standard output
// for OUTPUT, which must not be a terminal.
TEST_F(Wav2flashTest, StandardInputAndOutput) {
  // 16-bit stereo behind a LIST chunk, longer than the image.
  const Bytes input = flash::testing::Riff(
      {flash::testing::Fmt(1, 2, 44100, 16),
       flash::testing::Chunk("LIST", Ramp(6)), flash::testing::Data(Ramp(40000))});
  const Bytes image = flash::testing::ReferenceImage(input);
  std::string in = Put("in.wav", input);
  wav2flash::testing::Run piped, redirected;
  piped.stdin_bytes = input;
  redirected.stdin_file = in;
  for (const auto* run : {&piped, &redirected}) {
    Result r = RunWav2flash({"-q", "-", Path("out.bin")}, *run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(flash::testing::Difference(Get("out.bin"), image), "");
    // The warnings name it '-'.
    r = RunWav2flash({"--strict", "-", Path("strict.bin")}, *run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("wav2flash: '-' is 16-bit stereo PCM", 0), 0u) << r.err;
    r = RunWav2flash({"--info", "-"}, *run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("file:            -, 40,058 bytes\n", 0), 0u) << r.out;
  }

  Result r = RunWav2flash({"-q", in, "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(flash::testing::Difference(Bytes(r.out.begin(), r.out.end()), image), "");
  r = RunWav2flash({"--pad-to", "8M", "-q", in, "-"});
  EXPECT_EQ(r.out.size(), 8u << 20);

  // The image read back from standard input, and decoded to standard output.
  wav2flash::testing::Run image_in;
  image_in.stdin_bytes = image;
  r = RunWav2flash({"--verify", "-", in}, image_in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "'-' is the image of '" + in + "'\n");
  r = RunWav2flash({"--decode", "-", "-"}, image_in);
  EXPECT_EQ(r.status, 0) << r.err;
  Bytes samples(flash::kSampleCount);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = input[44 + i];
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), flash::MakeWav(samples, 8000));

  for (const auto& args : std::vector<std::vector<std::string>>{
           {in, "-"}, {"--decode", Put("image.bin", image), "-"}}) {
    r = RunWav2flash(args, "", Stdout::kTerminal);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "wav2flash: standard output is a terminal: nothing is "
                     "written there; redirect it to a file or a pipe\n");
  }
}

// A file that cannot be read cannot be told from a recording, so it is not
// replaced, even if it is an image. Root reads every file: as root, the
// program runs as a second user (nobody).
TEST_F(Wav2flashTest, AnOutputThatCannotBeReadIsNotReplaced) {
  const Bytes input = PlainWav(Ramp(100));
  const std::string in = Put("in.wav", input);
  const std::string out = Put("out.bin", flash::testing::ReferenceImage(input));
  ASSERT_EQ(chmod(out.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  Result r;
  if (geteuid() != 0) {
    r = RunWav2flash({in, out});
  } else {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(err[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      const Result second = RunWav2flash({in, out});
      (void)!write(err[1], second.err.data(), second.err.size());
      _exit(second.status);
    }
    close(err[1]);
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot read '" + out +
                       "' to tell whether it is an image: Permission denied; "
                       "it is not replaced without -f (--force)\n");
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  EXPECT_EQ(Get("out.bin"), flash::testing::ReferenceImage(input));
}

// Names with control characters, which POSIX allows, are shown escaped
// wherever the program names a file: in --info's report as in warnings.
TEST_F(Wav2flashTest, ControlCharactersInExistingNamesAreShownEscaped) {
  const std::string name = "\x1B]0;title\x07\x1B[2J.wav";
  const std::string shown = "\\x1B]0;title\\x07\\x1B[2J.wav";
  Put(name, flash::testing::Riff({}));
  const std::string cwd = flash::testing::PathString(dir_);
  Result r = RunWav2flash({"--info", name}, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("file:            " + shown + ", 12 bytes\n", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  r = RunWav2flash({name, "out.bin"}, cwd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("wav2flash: warning: '" + shown + "' has no data chunk", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
}

}  // namespace
