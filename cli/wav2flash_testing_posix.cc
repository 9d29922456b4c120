/*
 * Runs the program at WAV2FLASH_PATH in a forked child, with standard output and error on pipes,
 * and gathers both texts and the exit status.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "cli/wav2flash_testing.h"

namespace wav2flash::testing {
namespace {

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  close(fd);
  return s;
}

}  // namespace

Result RunWav2flash(std::vector<std::string> args, const std::string& cwd,
                    Stdout to) {
  args.insert(args.begin(), WAV2FLASH_PATH);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  // Closed before the fork, so that neither process holds a read end and the child's writes find
  // no reader.
  if (to == Stdout::kBrokenPipe) close(out[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (to != Stdout::kBrokenPipe) close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    if (to == Stdout::kFull) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
    } else if (to == Stdout::kClosed) {
      close(1);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds these write ends, Drain cannot reach end of file.
  close(out[1]);
  close(err[1]);
  Result r;
  // Both pipes are read at once: a child blocked on a full error pipe would never finish its
  // output.
  std::thread drain_err([&] { r.err = Drain(err[0]); });
  if (to != Stdout::kBrokenPipe) r.out = Drain(out[0]);
  drain_err.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is told as shells do: signal 9 gives 137.
  r.status = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
  return r;
}

}  // namespace wav2flash::testing
