/*
 * Forks and executes wav2flash with its standard descriptors replaced, then gathers what it writes
 * and how it ends. The RunWav2flash that takes a Run does this in one call; the shorter overload
 * and RunWithInputHeldBack go through it, the latter from a thread so that it can act while the
 * program waits for input. StartOnTerminal and FinishOnTerminal split the work: the first hands
 * over the process and the test's side of a terminal, the second reads that side to its end,
 * closes it and reaps the process.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/testing/wav2flash.h"

namespace wav2flash::testing {
namespace {

// Takes over `fd`: reads until end of file or an error, which end it alike, and closes it.
std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  close(fd);
  return s;
}

}  // namespace

Result RunWav2flash(std::vector<std::string> args, const Run& run) {
  args.insert(args.begin(), run.program.empty() ? WAV2FLASH_PATH : run.program);
  int out[2], err[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  if (run.stdin_bytes && pipe(in) != 0) return {};
  // With the reading end gone before the fork, neither process holds one, and the program's writes
  // to standard output fail.
  if (run.to == Stdout::kBrokenPipe) close(out[0]);
  int terminal = -1;
  std::string terminal_name;
  if (run.to == Stdout::kTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      return {};
    }
    terminal_name = ptsname(terminal);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    const int stdin_fd = run.stdin_bytes ? in[0]
                         : !run.stdin_file.empty()
                             ? open(run.stdin_file.c_str(), O_RDONLY)
                             : open("/dev/null", O_RDONLY);
    dup2(stdin_fd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (run.to != Stdout::kBrokenPipe) close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    // A writing end kept here would hold off the end of the program's own standard input.
    if (run.stdin_bytes) close(in[1]);
    if (run.to == Stdout::kFull) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
    } else if (run.to == Stdout::kClosed) {
      close(1);
    } else if (run.to == Stdout::kTerminal) {
      int tty = open(terminal_name.c_str(), O_WRONLY | O_NOCTTY);
      dup2(tty, 1);
      close(tty);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails; 127 tells that from the 126 of a failed chdir, and _exit skips the
    // exit handlers copied from the test.
    _exit(127);
  }
  // As long as the test holds a writing end, Drain sees no end of file.
  close(out[1]);
  close(err[1]);
  std::thread feed;
  if (run.stdin_bytes) {
    close(in[0]);
    // Fed from a thread, and given up on when the program stops reading.
    feed = std::thread([fd = in[1], bytes = *run.stdin_bytes] {
      // Without this, a write after the program has stopped reading would kill the test rather
      // than return -1.
      signal(SIGPIPE, SIG_IGN);
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  Result r;
  // Both outputs are read at once: a program blocked on a full error pipe would otherwise not get
  // on to end its standard output.
  std::thread drain_err([&] { r.err = Drain(err[0]); });
  std::thread drain_terminal;
  if (terminal >= 0) drain_terminal = std::thread([&] { Drain(terminal); });
  if (run.to != Stdout::kBrokenPipe) r.out = Drain(out[0]);
  drain_err.join();
  int status = 0;
  waitpid(pid, &status, 0);
  if (feed.joinable()) feed.join();
  if (drain_terminal.joinable()) drain_terminal.join();
  // An exit with 3 gives 3, a death by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
  return r;
}

Result RunWav2flash(std::vector<std::string> args, const std::string& cwd,
                    Stdout to) {
  Run run;
  run.cwd = cwd;
  run.to = to;
  return RunWav2flash(std::move(args), run);
}

Result RunWithInputHeldBack(std::vector<std::string> args,
                            const std::vector<std::uint8_t>& input,
                            const std::function<void()>& meanwhile) {
  std::string folder =
      (std::filesystem::temp_directory_path() / "wzc-held-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return {};
  const std::string fifo = folder + "/input";
  Result r;
  if (mkfifo(fifo.c_str(), 0600) == 0) {
    for (std::string& a : args) {
      if (a == "{held}") a = fifo;
    }
    std::atomic<bool> ended{false};
    std::thread run([&] {
      r = RunWav2flash(args);
      ended = true;
    });
    // Opened for writing as soon as the program has opened it to read.
    int fd = -1;
    // A non-blocking open for writing fails while the FIFO has no reader, so success shows that
    // the program has opened its input; `ended` stops the tries when it ends without doing so.
    while (fd < 0 && !ended) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd >= 0) {
      meanwhile();
      signal(SIGPIPE, SIG_IGN);
      // Back to blocking writes: input beyond what the FIFO holds would otherwise fail with EAGAIN
      // and be cut short.
      fcntl(fd, F_SETFL, 0);
      for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Ends the program's input, so it has to come before the join, which waits for the program.
      close(fd);
    }
    run.join();
    unlink(fifo.c_str());
  }
  rmdir(folder.c_str());
  return r;
}

OnTerminal StartOnTerminal(std::vector<std::string> args, bool own_group) {
  OnTerminal run;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return run;
  const int tty = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  termios mode{};
  if (tty < 0 || tcgetattr(tty, &mode) != 0) return run;
  cfmakeraw(&mode);
  if (tcsetattr(tty, TCSANOW, &mode) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(tty, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // FinishOnTerminal reads until the last user of this side is gone, so a copy kept here would
  // leave it waiting for ever.
  close(tty);
  // Set on both sides, so that the group is there before either goes on.
  if (own_group && pid > 0) setpgid(pid, pid);
  run.pid = pid;
  run.terminal = terminal;
  return run;
}

std::string FinishOnTerminal(OnTerminal& run, int* status,
                             const std::function<void(const std::string&)>& seen) {
  std::string text;
  char buffer[256];
  // The terminal reads EIO once the program, its last user, has gone.
  for (ssize_t n; (n = read(run.terminal, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    // `seen` can still signal the process by its pid, since it is reaped after this loop.
    if (seen) seen(text);
  }
  close(run.terminal);
  run.terminal = -1;
  int wait_status = 0;
  waitpid(run.pid, &wait_status, 0);
  run.pid = -1;
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return text;
}

}  // namespace wav2flash::testing
