// The signals that an output on Linux meets (file_system_linux_signals.cc),
// through the output writer: a signal that ends the process while the
// output is written or while the file it replaces is judged, and a FIFO
// whose reader goes away.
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
