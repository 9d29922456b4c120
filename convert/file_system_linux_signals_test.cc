// The signals that an output on Linux meets (file_system_linux_signals.cc),
// through the output writer: a signal that ends the process while the
// output is written or while the file it replaces is judged, the program's
// own action for a signal, and a FIFO whose reader goes away.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/file_system_posix.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"
#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/testing/file_system.h"
#include "convert/testing/image.h"
#include "convert/testing/output_file_posix.h"

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadFile;
using testing::RecordingFiles;
using testing::ScopedFiles;
using testing::Way;
using testing::WriteFile;

using OutputTest = testing::OutputTestBase;

// A signal that ends the process halfway through leaves nothing behind:
// the named temporary file is removed on SIGINT, SIGTERM and SIGHUP, and an
// unnamed one needs no removal, not even after SIGKILL.
TEST_F(OutputTest, ASignalHalfwayLeavesNothingBehind) {
  const Bytes old_output(1000, 0x5A);
  struct Case {
    int signal;
    bool unnamed;
  } cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
      {SIGTERM, true}, {SIGKILL, true},
  };
  for (const Case& c : cases) {
    WriteFile(Path("old.bin"), old_output);
    std::set<std::string> before = Listing();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto native = MakePosixFiles(c.unnamed);
      RecordingFiles files(*native);
      int writes = 0;
      files.before = [&](const std::string& step) {
        if (step == "Write" && ++writes == 2) raise(c.signal);
      };
      ScopedFiles use(&files);
      Convert(Path("old.bin"));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << strsignal(c.signal) << ": status " << status;
    EXPECT_EQ(Listing(), before) << strsignal(c.signal);
    EXPECT_EQ(ReadFile(Path("old.bin")), old_output) << strsignal(c.signal);
  }
}

// A signal that comes while the file at the name is judged, at the moment
// of the replace, loses nothing either: the old file stays at the name
// when the rule refuses it, the name holds the old file or the new one
// when the rule takes it, and nothing is left beside it, although an
// exchange of names puts the old file at the temporary name for that
// moment.
TEST_F(OutputTest, ASignalWhileTheReplacedFileIsJudgedLosesNothing) {
  const Bytes old_output(1000, 0x5A);
  for (const Way& way : testing::kRuleWays) {
    for (int signal : {SIGINT, SIGTERM}) {
      for (bool takes : {false, true}) {
        const std::string what = std::string(way.name) + ", " +
                                 strsignal(signal) +
                                 (takes ? ", taken" : ", refused");
        WriteFile(Path("old.bin"), old_output);
        std::set<std::string> before = Listing();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          auto native = MakePosixFiles(way.unnamed, way.exchange);
          ScopedFiles use(native.get());
          try {
            OutputFile file(Path("old.bin"), [&](InputStream*) -> std::string {
              raise(signal);
              return takes ? "" : "refused";
            });
            file.Write(Image());
            file.Commit();
          } catch (const std::exception&) {
          }
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << what << ": status " << status;
        EXPECT_EQ(Listing(), before) << what;
        const Bytes now = ReadFile(Path("old.bin"));
        if (takes) {
          EXPECT_TRUE(now == old_output || now == Image()) << what;
        } else {
          EXPECT_EQ(now, old_output) << what;
        }
      }
    }
  }
}

extern "C" void ExitOnSignal(int) { _exit(77); }
extern "C" void ExitOnSignalWithInfo(int, siginfo_t*, void*) { _exit(77); }

// The action that the program itself set for a signal is kept: the
// temporary name is removed, then the signal goes to the program's handler
// (plain or SA_SIGINFO), also once the output is in place; a signal that
// the program ignores (as under nohup) stays ignored, and the conversion
// goes on.
TEST_F(OutputTest, TheProgramsOwnActionForASignalIsKept) {
  enum class Action { kDefault, kHandler, kHandlerWithInfo, kIgnored };
  const struct Case {
    const char* name;
    int signal;
    Action action;
    bool while_written;  // else once the conversion is done
  } cases[] = {
      {"SIGINT to a handler, while written", SIGINT, Action::kHandler, true},
      {"SIGTERM to an SA_SIGINFO handler, while written", SIGTERM,
       Action::kHandlerWithInfo, true},
      {"SIGHUP ignored, while written", SIGHUP, Action::kIgnored, true},
      {"SIGTERM to a handler, once done", SIGTERM, Action::kHandler, false},
      {"SIGINT by default, once done", SIGINT, Action::kDefault, false},
  };
  const Bytes old_output(1000, 0x5A);
  for (const Case& c : cases) {
    WriteFile(Path("old.bin"), old_output);
    const std::set<std::string> before = Listing();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction act {};
      sigemptyset(&act.sa_mask);
      if (c.action == Action::kHandlerWithInfo) {
        act.sa_sigaction = ExitOnSignalWithInfo;
        act.sa_flags = SA_SIGINFO;
      } else {
        act.sa_handler = c.action == Action::kHandler   ? ExitOnSignal
                         : c.action == Action::kIgnored ? SIG_IGN
                                                        : SIG_DFL;
      }
      sigaction(c.signal, &act, nullptr);
      auto native = MakePosixFiles(false);
      RecordingFiles files(*native);
      int writes = 0;
      files.before = [&](const std::string& step) {
        if (c.while_written && step == "Write" && ++writes == 2) raise(c.signal);
      };
      ScopedFiles use(&files);
      const bool written = Convert(Path("old.bin")).empty();
      if (!c.while_written) raise(c.signal);
      _exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    switch (c.action) {
      case Action::kDefault:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << c.name << ": status " << status;
        break;
      case Action::kHandler:
      case Action::kHandlerWithInfo:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77)
            << c.name << ": status " << status;
        break;
      case Action::kIgnored:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": status " << status;
        break;
    }
    EXPECT_EQ(Listing(), before) << c.name;
    const bool stopped = c.while_written && c.action != Action::kIgnored;
    EXPECT_EQ(testing::Difference(ReadFile(Path("old.bin")),
                                  stopped ? old_output : Image()),
              "")
        << c.name;
  }
}

// A reader of a FIFO that goes away is a failure to write, not the end of
// the process.
TEST_F(OutputTest, FifoWhoseReaderGoesAwayIsAWriteError) {
  const std::string pipe_path = Path("pipe");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  std::thread reader([&] {
    int fd = open(pipe_path.c_str(), O_RDONLY);
    char buf[100];
    (void)!read(fd, buf, sizeof buf);
    close(fd);
  });
  std::string error = Convert(pipe_path);
  reader.join();
  EXPECT_EQ(error, "cannot write '" + pipe_path + "': Broken pipe");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace flash
