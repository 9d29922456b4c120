// wav2flash-chip started on Linux: found where it is installed relative to
// this program (WZC_CHIP_PROGRAM_PATH), opened and checked as the module is
// (installed_file.h), and run from the descriptor that was checked, so that
// what runs is what was checked, whatever stands at its name by then. Its
// standard input and output are two pipes, its standard error /dev/null,
// and nothing else of this program stays open in it; its environment is
// empty, as flashrom reads nothing from it. It stays in this program's
// process group, so that Ctrl-C on the terminal reaches it too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/chip_program.h"
#include "cli/console.h"
#include "cli/installed_file.h"
#include "cli/paths.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

// The variables that a build with the sanitizers hands on, so that the
// program runs under the same options as the tests that start it.
const char* const kHandedOn[] = {
#ifdef WZC_SANITIZE
    "ASAN_OPTIONS",
    "LSAN_OPTIONS",
    "UBSAN_OPTIONS",
#endif
    nullptr,
};

class LinuxChannel : public ChipChannel {
 public:
  LinuxChannel(std::string path, pid_t pid, int to, int from)
      : path_(std::move(path)), pid_(pid), to_(to), from_(from) {}
  ~LinuxChannel() override { Close(); }

  const std::string& path() const override { return path_; }

  bool Send(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = write(to_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        PassOnInterrupt();
        continue;
      }
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::size_t Receive(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t n = read(from_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
      PassOnInterrupt();
    }
  }

  int Close() override {
    if (pid_ <= 0) return status_;
    to_ = Descriptor();  // the end of the requests
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    from_ = Descriptor();
    status_ = WIFEXITED(status)     ? WEXITSTATUS(status)
              : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                    : -1;
    return status_;
  }

 private:
  // A terminal's Ctrl-C reaches the program from the terminal itself; a
  // SIGINT sent to this program alone is passed on, once.
  void PassOnInterrupt() {
    if (Interrupted() && !passed_on_ && pid_ > 0) {
      kill(pid_, SIGINT);
      passed_on_ = true;
    }
  }

  std::string path_;
  pid_t pid_;
  Descriptor to_, from_;
  int status_ = -1;
  bool passed_on_ = false;
};

}  // namespace

std::string AdviceOnDevice(const std::string& device) {
  const std::string see = "see WRITING CHIPS in wav2flash(1)";
  if (!device.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(PathOfName(device), ec)) {
      return "there is no " + flash::Quoted(device) +
             ": check that the programmer is plugged in, and the name of its device";
    }
    if (access(device.c_str(), R_OK | W_OK) != 0) {
      return flash::Quoted(device) + " is there, but you may not read and write it: " + see +
             " for the group or the udev rule that it needs";
    }
    return "check that " + flash::Quoted(device) + " is the programmer's device";
  }
  return "check that the programmer is plugged in and that you may use its USB "
         "device: " + see + " for the udev rule that it needs";
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::unique_ptr<ChipChannel> StartChipProgram(const std::string& flag) {
  const std::string path =
      (ProgramFolder() / WZC_CHIP_PROGRAM_PATH).lexically_normal().string();
  const auto cannot = [&](const std::string& why) {
    return ChipProgramError("cannot start the chip program " + flash::Quoted(path) +
                            " that " + flash::Quoted(flag) + " needs: " + why);
  };
  Descriptor program;
  std::string why = OpenChecked(path, "program", program);
  if (why.empty()) why = ElfProblem(program.get(), ElfKind::kProgram);
  if (!why.empty()) throw cannot(why);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw cannot(std::strerror(errno));
  Descriptor in_read(in[0]), in_write(in[1]);
  if (pipe2(out, O_CLOEXEC) != 0) throw cannot(std::strerror(errno));
  Descriptor out_read(out[0]), out_write(out[1]);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Descriptor error(null);
  if (null < 0) throw cannot(std::strerror(errno));

  std::vector<std::string> kept;
  for (const char* const* name = kHandedOn; *name != nullptr; ++name) {
    if (const char* value = std::getenv(*name)) kept.push_back(std::string(*name) + "=" + value);
  }
  std::vector<char*> environment;
  for (std::string& k : kept) environment.push_back(k.data());
  environment.push_back(nullptr);
  std::string name = path;
  char* const argv[] = {name.data(), nullptr};

  // A pipe that tells why the exec failed, closed by an exec that works.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw cannot(std::strerror(errno));
  Descriptor report_read(report[0]), report_write(report[1]);
  const pid_t pid = fork();
  if (pid < 0) throw cannot(std::strerror(errno));
  if (pid == 0) {
    // Only calls that are safe after fork() in a program with threads.
    int failed = 0;
    if (dup2(in_read.get(), 0) < 0 || dup2(out_write.get(), 1) < 0 ||
        dup2(error.get(), 2) < 0) {
      failed = errno;
    } else {
      // Everything else of this program is closed at the exec, the checked
      // descriptor too, which the exec has read by then.
      if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      // The program sets its own actions; what this one holds back or
      // blocks is not handed on.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      fexecve(program.get(), argv, environment.data());
      failed = errno;
    }
    (void)!write(report_write.get(), &failed, sizeof failed);
    _exit(127);
  }
  report_write = Descriptor();
  int failed = 0;
  ssize_t got;
  while ((got = read(report_read.get(), &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  if (got == sizeof failed) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw cannot(std::strerror(failed));
  }
  return std::make_unique<LinuxChannel>(path, pid, in_write.release(), out_read.release());
}

}  // namespace wav2flash
