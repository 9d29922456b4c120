// wav2flash-chip's entry on POSIX: the requests on standard input, the
// answers on standard output, as wav2flash starts it (with nothing else
// open), and SIGINT noted for the server to stop between two regions.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "chip/server.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;

extern "C" void NoteInterrupt(int) { g_interrupted = 1; }

}  // namespace

int main() {
  // Standard error, which wav2flash leaves closed, is /dev/null, so that no
  // file opened later takes its number and what a library writes there.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
  }
  // Ctrl-C reaches this program as it reaches wav2flash, from the terminal:
  // the region under way is finished, and the next one not begun. Calls
  // that it interrupts go on.
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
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
  streams.interrupted = [] { return g_interrupted != 0; };
  return chip::Serve(streams);
}
