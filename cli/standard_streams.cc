#include "cli/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/console.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

// A bit for each standard stream closed when the program started.
int g_closed_at_start = 0;

class StandardInputStream : public flash::InputStream {
 public:
  StandardInputStream() {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    struct stat st {};
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t at = lseek(0, 0, SEEK_CUR);
      if (at >= 0 && at <= st.st_size) {
        length_ = static_cast<std::uint64_t>(st.st_size - at);
      }
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const auto n = ::read(0, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category());
      }
    }
  }

  std::optional<std::uint64_t> Length() override { return length_; }

 private:
  std::optional<std::uint64_t> length_;
};

}  // namespace

int Fail(const std::string& why, int status) {
  WriteStandardError("wav2flash: " + why + "\n");
  return status;
}

int UsageError(const std::string& why) {
  return Fail(why + "\nTry 'wav2flash --help' for more information.", 2);
}

int Print(const std::string& text) {
  const std::string reason = WriteStandardOutput(text);
  if (reason.empty()) return 0;
  return Fail("cannot write standard output: " + reason);
}

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
  const std::string reason = WriteStandardOutput(
      std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!reason.empty()) {
    throw std::runtime_error("cannot write standard output: " + reason);
  }
}

void WriteDescriptor(int fd, const std::string& name,
                     std::span<const std::uint8_t> bytes) {
  auto fail = [&name](int e) {
    throw std::runtime_error("cannot write " + flash::Quoted(name) + ": " +
                             std::strerror(e));
  };
  if (ClosedAtStart(fd)) fail(EBADF);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) fail(EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

#ifndef _WIN32
// On Windows, main_windows.cc asks the console.
bool StandardOutputIsTerminal() { return IsTerminal(1); }
bool StandardInputIsTerminal() { return IsTerminal(0); }
bool StandardErrorIsTerminal() { return IsTerminal(2); }
#endif

void NoteClosedAtStart(int fd) { g_closed_at_start |= 1 << fd; }

bool ClosedAtStart(int fd) {
  return fd >= 0 && fd <= 2 && (g_closed_at_start >> fd & 1) != 0;
}

void CheckStandardInput() {
  const char* why = ClosedAtStart(0)            ? "closed: nothing can be read from it"
                    : StandardInputIsTerminal() ? "a terminal: nothing is read from there"
                                                : nullptr;
  if (why != nullptr) {
    throw std::runtime_error(std::string("standard input is ") + why +
                             "; redirect it from a file or a pipe");
  }
}

std::unique_ptr<flash::InputStream> StandardInput() {
  CheckStandardInput();
  return std::make_unique<StandardInputStream>();
}

}  // namespace wav2flash
