// wav2flash-chip's entry on POSIX: the requests on standard input, the
// answers on standard output, as wav2flash starts it (with nothing else
// open), and SIGINT held for the server to stop between two regions.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "chip/server.h"

int main() {
  // Standard error, which wav2flash leaves closed, is /dev/null, so that no
  // file opened later takes its number and what a library writes there.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
  }
  // Ctrl-C reaches this program as it reaches wav2flash, from the terminal:
  // the region under way is finished, and the next one not begun. SIGINT
  // stays blocked, so that it interrupts none of flashrom's calls (a wait
  // for the chip, a USB transfer), and pending, where the server looks for
  // it between two regions.
  signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  // wav2flash gone: a write error, and the end.
  signal(SIGPIPE, SIG_IGN);

  chip::Streams streams;
  streams.read = [](std::span<std::uint8_t> buffer) -> std::size_t {
    for (;;) {
      const ssize_t n = read(0, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  };
  streams.write = [](std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(1, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
  };
  streams.interrupted = [] {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1;
  };
  return chip::Serve(streams);
}
