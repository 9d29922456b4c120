// wav2flash's entry and standard streams on POSIX: the bytes of the
// arguments and of the texts are passed on unchanged.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/standard_streams.h"

namespace wav2flash {
namespace {

// Gives each closed standard stream /dev/null, so that no file opened later
// takes its number and receives what is meant for it; a stream that was
// closed stays an error to read or write.
volatile sig_atomic_t g_interrupted = 0;

extern "C" void NoteInterrupt(int) { g_interrupted = 1; }

void GuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::abort();
    NoteClosedAtStart(fd);
  }
}

}  // namespace

std::string WriteStandardOutput(const std::string& text) {
  errno = 0;
  if (ClosedAtStart(1)) {
    errno = EBADF;
  } else if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
             std::fflush(stdout) == 0) {
    return "";
  }
  return std::strerror(errno != 0 ? errno : EIO);
}

void WriteStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace wav2flash

int main(int argc, char** argv) {
  wav2flash::GuardStandardStreams();
  // A pipe whose reader has gone gives a write error, which is reported,
  // instead of ending the program without a word.
  signal(SIGPIPE, SIG_IGN);
  return wav2flash::Wav2flashMain(argc, argv);
}
