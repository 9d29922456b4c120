// wav2flash on POSIX: standard output that is full, closed, a broken pipe
// or a terminal, a FIFO as the output, standard input, an output that
// cannot be read, names that only POSIX allows, and the names of
// descriptors that the shell opened (/dev/stdout, /dev/fd/3, >(...)).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/testing/wav2flash.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"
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

// "/?" is a path on POSIX (the help only on Windows).
TEST_F(Wav2flashTest, SlashQuestionMarkIsAPath) {
  Result r = RunWav2flash({"/?", Path("out.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wav2flash: cannot open '/?' for reading: No such file or "
                   "directory\n");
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
// The C++ library and GCC's runtime are linked into the program, which
// then starts as a C program does: the loader's own list of what it loads
// (LD_DEBUG=files) names neither libstdc++ nor libgcc_s, for the plain
// conversion, with warnings and without, and for --version. (A build with
// the sanitizers links them as shared libraries, for the sanitizers to
// intercept.)
TEST_F(Wav2flashTest, ProgramLoadsNoSharedCxxRuntime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' build links the shared C++ runtime";
#endif
  const std::string in = Put("in.wav", PlainWav(Ramp(1000)));
  const std::vector<std::vector<std::string>> commands = {
      {in, Path("out.bin")}, {"-q", in, Path("quiet.bin")}, {"--version"}};
  ASSERT_EQ(setenv("LD_DEBUG", "files", 1), 0);
  for (const auto& args : commands) {
    const Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("file=libc.so.6"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libstdc++"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libgcc_s"), std::string::npos) << r.err;
  }
  unsetenv("LD_DEBUG");
}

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

// Runs `program` with `args` as a second user (nobody, with its own group
// and none of root's), for tests run as root, which reads every file. The
// program is opened before the switch and run through its descriptor, so
// that the second user reaches it wherever it lies, also in a folder only
// root may enter (root's home, a folder of mktemp -d); what it opens by
// name, it opens as that user. Standard output and error come back whole.
Result RunAsSecondUser(const std::string& program, std::vector<std::string> args) {
  Result r;
  const int exe = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (exe < 0) return r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(err[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(100);
    }
    wav2flash::testing::Run run;
    run.program = "/proc/self/fd/" + std::to_string(exe);
    const Result second = RunWav2flash(std::move(args), run);
    (void)!write(out[1], second.out.data(), second.out.size());
    close(out[1]);
    (void)!write(err[1], second.err.data(), second.err.size());
    _exit(second.status);
  }
  close(exe);
  close(out[1]);
  close(err[1]);
  // Read in the order the child writes, so that neither waits on the other.
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
  close(out[0]);
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The second user of the tests run as root: it reaches the program in a
// folder closed to it, and is in none of root's groups, whatever groups
// root is in (a login gives root its group 0 as a supplementary one), so
// that a file only root's group may read is out of its reach.
TEST_F(Wav2flashTest, TheSecondUserReachesTheProgramButNotRootsFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string closed = Path("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  const std::string program = closed + "/wav2flash";
  std::filesystem::copy_file(WAV2FLASH_PATH, program);
  Result r = RunAsSecondUser(program, {"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("wav2flash ") + WZC_VERSION + "\n");

  const std::string in = Put("in.wav", PlainWav(Ramp(100)));
  ASSERT_EQ(chmod(in.c_str(), 0040), 0);
  const gid_t root_group = 0;
  ASSERT_EQ(setgroups(1, &root_group), 0);
  r = RunAsSecondUser(WAV2FLASH_PATH, {"--info", in});
  ASSERT_EQ(setgroups(0, nullptr), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "wav2flash: cannot open '" + in + "' for reading: Permission denied\n");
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
  const Result r = geteuid() != 0 ? RunWav2flash({in, out})
                                  : RunAsSecondUser(WAV2FLASH_PATH, {in, out});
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

// Runs `script` with bash in `folder`, wav2flash as "$W", on a new
// pseudo-terminal that is its controlling terminal (/dev/tty) and its
// standard input, output and error; returns what reached the terminal (up
// to 1,000 bytes and the count of the rest). A script that still runs
// after 10 s (a program waiting for what is typed) is killed.
std::string OnTerminal(const std::string& script, const std::string& folder) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    return "no pseudo-terminal";
  }
  const std::string name = ptsname(terminal);
  pid_t pid = fork();
  if (pid == 0) {
    close(terminal);
    setsid();
    const int tty = open(name.c_str(), O_RDWR);  // the controlling terminal
    struct termios raw;
    if (tty < 0 || tcgetattr(tty, &raw) != 0) _exit(126);
    cfmakeraw(&raw);  // the bytes as they are written
    tcsetattr(tty, TCSANOW, &raw);
    for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("W", WAV2FLASH_PATH, 1);
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  std::size_t more = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    struct pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      kill(-pid, SIGKILL);
      out += "(killed after 10 s)";
      break;
    }
    char buf[4096];
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n > 0) {
      const std::size_t keep = std::min<std::size_t>(n, 1000 - std::min<std::size_t>(out.size(), 1000));
      out.append(buf, keep);
      more += static_cast<std::size_t>(n) - keep;
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO once nothing has the terminal open any more
    }
  }
  close(terminal);
  waitpid(pid, nullptr, 0);
  if (more > 0) out += "... and " + std::to_string(more) + " bytes more";
  return out;
}

// OUTPUT named after a descriptor that the shell opened (/dev/stdout,
// /dev/fd/N, >(...)) is written through that descriptor as it is, as '-'
// writes standard output: nothing is renamed or replaced, an appending
// descriptor is appended to, and the checks before a replace (-f) do not
// apply, since nothing is replaced. Any other name of a pipe is written in
// place, and a terminal is refused by whatever name.
TEST_F(Wav2flashTest, DescriptorsAreWrittenAsTheShellOpenedThem) {
  const Bytes input = PlainWav(Ramp(1000));
  const Bytes image = flash::testing::ReferenceImage(input);
  Put("in.wav", input);
  Put("image.bin", image);
  const Bytes recording = PlainWav(Ramp(10));
  auto twice = [](Bytes b) {
    b.insert(b.end(), b.begin(), b.end());
    return b;
  };
  Bytes appended = recording;
  appended.insert(appended.end(), image.begin(), image.end());
  const std::string on_terminal =
      "wav2flash: standard output is a terminal: nothing is written there; "
      "redirect it to a file or a pipe\nstatus 1\n";
  struct Case {
    std::string script, terminal;
    std::string file;  // "" when nothing is written to a file
    Bytes bytes;
  } cases[] = {
      {"\"$W\" -q in.wav /dev/stdout | cmp - image.bin && echo same",
       "same\n", "", {}},
      {"\"$W\" -q in.wav /proc/self/fd/1 | cmp - image.bin && echo same",
       "same\n", "", {}},
      // A recording, which is never replaced without -f: appended to here.
      {"\"$W\" -q in.wav /dev/fd/3 3>>appended.wav", "", "appended.wav",
       appended},
      {"{ \"$W\" -q in.wav /dev/stdout; \"$W\" -q in.wav /dev/stdout; } "
       "> twice.bin",
       "", "twice.bin", twice(image)},
      {"\"$W\" -q in.wav >(cat > substituted.bin); wait $!", "",
       "substituted.bin", image},
      {"mkfifo chip.fifo; cat chip.fifo > fifo.bin & \"$W\" -q in.wav "
       "chip.fifo; wait",
       "", "fifo.bin", image},
      {"\"$W\" -q in.wav /dev/fd/7; echo \"status $?\"",
       "wav2flash: cannot write '/dev/fd/7': Bad file descriptor\nstatus 1\n",
       "", {}},
      {"\"$W\" -q in.wav /dev/stdout; echo \"status $?\"", on_terminal, "", {}},
      {"\"$W\" -q in.wav /dev/fd/1; echo \"status $?\"", on_terminal, "", {}},
      {"\"$W\" -q in.wav /dev/tty; echo \"status $?\"",
       "wav2flash: '/dev/tty' is a terminal: nothing is written there; write "
       "to a file or a pipe instead\nstatus 1\n",
       "", {}},
      {"\"$W\" -q in.wav /dev/fd/4 4>/dev/tty; echo \"status $?\"",
       "wav2flash: '/dev/fd/4' is a terminal: nothing is written there; write "
       "to a file or a pipe instead\nstatus 1\n",
       "", {}},
  };
  for (const Case& c : cases) {
    Put("appended.wav", recording);
    EXPECT_EQ(OnTerminal(c.script, Path("")), c.terminal) << c.script;
    if (!c.file.empty()) {
      EXPECT_EQ(flash::testing::Difference(Get(c.file), c.bytes), "") << c.script;
    }
  }
  // Never a new file under a name read back from /proc.
  for (const std::string& name : Listing()) {
    EXPECT_EQ(name.find("deleted"), std::string::npos) << name;
  }
}

// The arguments of each command that reads `input` (beside image.bin and
// in.wav) as INPUT, RECORDING or IMAGE, and its status when it cannot.
std::vector<std::pair<std::string, int>> CommandsReading(const std::string& input) {
  std::vector<std::pair<std::string, int>> commands = {
      {"-q " + input + " out.bin", 1},
      {"--info " + input, 1},
      {"--decode " + input + " out.wav", 1},
      {"--verify " + input + " in.wav", 2},
      {"--verify image.bin " + input, 2},
  };
  if (WZC_HAVE_PREPARE) {
    commands.push_back({"--fit " + input + " out.bin", 1});
    commands.push_back({"--prepare " + input + " out.wav", 1});
    commands.push_back({"--play " + input, 1});
  }
  return commands;
}

// Every command that reads standard input ('-') refuses a terminal there,
// or a standard input that was closed, instead of taking what is typed
// (or nothing) for the input.
TEST_F(Wav2flashTest, StandardInputThatIsATerminalOrClosedIsRefused) {
  const std::string image = Put("image.bin", flash::testing::ReferenceImage(
                                                 PlainWav(Ramp(1000))));
  Put("in.wav", PlainWav(Ramp(1000)));
  for (const auto& [args, status] : CommandsReading("-")) {
    for (const char* closed : {"", " <&-"}) {
      const std::string why =
          *closed ? "closed: nothing can be read from it"
                  : "a terminal: nothing is read from there";
      EXPECT_EQ(OnTerminal("\"$W\" " + args + closed + "; echo \"status $?\"",
                           Path("")),
                "wav2flash: standard input is " + why +
                    "; redirect it from a file or a pipe\nstatus " +
                    std::to_string(status) + "\n")
          << args << closed;
    }
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"image.bin", "in.wav"}));
}

// A terminal named as INPUT is refused as standard input on one is, by
// whatever name it is reached (the names of standard input, /dev/tty, a
// link to the terminal's own device), before anything waits for typing.
TEST_F(Wav2flashTest, ATerminalByAnyNameIsNoInput) {
  Put("image.bin", flash::testing::ReferenceImage(PlainWav(Ramp(1000))));
  Put("in.wav", PlainWav(Ramp(1000)));
  for (const std::string name :
       {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", "/dev/tty", "term"}) {
    for (const auto& [args, status] : CommandsReading(name)) {
      EXPECT_EQ(OnTerminal("ln -sf \"$(tty)\" term; \"$W\" " + args +
                               "; echo \"status $?\"",
                           Path("")),
                "wav2flash: '" + name +
                    "' is a terminal: nothing is read from there; read from a "
                    "file or a pipe instead\nstatus " +
                    std::to_string(status) + "\n")
          << args;
    }
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"image.bin", "in.wav", "term"}));
}

// A link that another user planted in a sticky folder open to all is not
// read through by the checks before a replace either: the refusal names
// the link, not what it leads to, and the file it leads to is not even
// opened (an inotify watch would see it). Run as root, with nobody's link.
TEST_F(Wav2flashTest, APlantedLinkIsNotReadThroughByTheGuard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  const std::string in = Put("in.wav", PlainWav(Ramp(100)));
  const std::string secret = Put("secret.conf", Bytes(5, 7));
  const std::string shared = Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/out.bin";
  ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
  Result r = RunWav2flash({in, link});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wav2flash: cannot create '" + link +
                            "': Permission denied; the link '" + link + "' belongs to ",
                        0),
            0u)
      << r.err;
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the linked file was opened";
  close(watch);
  EXPECT_EQ(Get("secret.conf"), Bytes(5, 7));
}

}  // namespace
