/*
 * Carries the program's input and output: text goes through the console's writers, whose returned
 * reason becomes an exit status or an exception, while descriptors are read and written in loops
 * that retry after a signal. Streams closed at the start are kept as bits in one global, which
 * must be set before the checks that consult it. Input already read in part is replayed by seeking
 * or, where that fails, by a detached thread that feeds a pipe put at the same descriptor and
 * passes a read error back through a shared atomic.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#endif

#include "cli/console.h"
#include "convert/flash_image.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

// A descriptor and the pipe behind it, in the C runtime's descriptors on
// either system.
#ifdef _WIN32
bool SeekBack(int fd, std::size_t n) {
  return _lseeki64(fd, -static_cast<long long>(n), SEEK_CUR) >= 0;
}
int Duplicate(int fd) { return _dup(fd); }
bool MakePipe(int fds[2]) {
  return _pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0;
}
int ReadSome(int fd, std::uint8_t* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
int WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n));
}
int Dup2(int from, int to) { return _dup2(from, to); }
void Close(int fd) { _close(fd); }
#else
// Fails on a pipe, which is what sends ReplayedStandardInput on to its feeding thread.
bool SeekBack(int fd, std::size_t n) {
  return lseek(fd, -static_cast<off_t>(n), SEEK_CUR) >= 0;
}
// The copy gets number 3 or above, so it cannot land on a standard stream's number that happens to
// be free.
int Duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }
bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }
ssize_t ReadSome(int fd, std::uint8_t* p, std::size_t n) { return ::read(fd, p, n); }
ssize_t WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return ::write(fd, p, n);
}
int Dup2(int from, int to) { return dup2(from, to); }
void Close(int fd) { close(fd); }
#endif

// Writes `n` bytes from `p` whole to `fd`; false when it cannot.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const auto w = WriteSome(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // A write may take only part: if 4,096 of 65,536 bytes go, the next round offers the other
    // 61,440.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A bit for each standard stream closed when the program started.
int g_closed_at_start = 0;

// Unbuffered reads of descriptor 0, with the length fixed at construction, before anything is read
// through it.
class StandardInputStream : public flash::InputStream {
 public:
  StandardInputStream() {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    struct stat st {};
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t at = lseek(0, 0, SEEK_CUR);
      // A 1,000-byte file standing at 44 has 956 bytes left. A position past the end leaves the
      // length unknown, as the unsigned difference would wrap to a huge one.
      if (at >= 0 && at <= st.st_size) {
        length_ = static_cast<std::uint64_t>(st.st_size - at);
      }
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const auto n = ::read(0, buffer.data(), buffer.size());
      // Zero is the end of input; a short read is returned as it is, so callers must not take it
      // for the end.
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
  // Asked first because a write to the descriptor now standing in for a closed stream would
  // succeed and lose the bytes.
  if (ClosedAtStart(fd)) fail(EBADF);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    // A write that takes nothing sets no errno and would repeat forever, so it is told as an
    // input/output error.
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
  // The range test keeps the shift within the three bits noted: with 0 and 2 closed the mask is 5,
  // and 5 >> 2 & 1 is 1.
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

ReplayedStandardInput::ReplayedStandardInput(std::span<const std::uint8_t> head,
                                             const std::string& name, int fd)
    : name_(name) {
  // Relative to the current position, so input that began partway into a file returns to that
  // point and not to the file's start.
  if (SeekBack(fd, head.size())) return;
  const auto fail = [this](int error) {
    throw flash::ConvertError(std::error_code(error, std::generic_category()),
                              "cannot read " + flash::Quoted(name_));
  };
  // The input itself, which the thread reads on, and the pipe that takes
  // its place at `fd`.
  const int rest = Duplicate(fd);
  if (rest < 0) fail(errno);
  int fds[2];
  if (!MakePipe(fds)) {
    // Saved before the cleanup, since closing a descriptor may change errno.
    const int error = errno;
    Close(rest);
    fail(error);
  }
  // This closes the original input at `fd`, which lives on as `rest`. It is the last step that can
  // fail before the thread starts, so the failures above leave `fd` untouched.
  if (Dup2(fds[0], fd) < 0) {
    const int error = errno;
    Close(fds[0]);
    Close(fds[1]);
    Close(rest);
    fail(error);
  }
  Close(fds[0]);
  // The input is closed before the pipe: once what is read at `fd` ends,
  // the thread holds nothing open.
  std::thread([head = std::vector<std::uint8_t>(head.begin(), head.end()), rest,
               out = fds[1], failure = failure_] {
    // The thread holds its own copy of `head` and a share of `failure_`, since it may outlive the
    // caller's bytes and this object.
    std::vector<std::uint8_t> piece(1 << 16);
    // If `head` cannot be written whole, the loop body never runs and both descriptors are closed
    // at once.
    for (bool more = WriteAll(out, head.data(), head.size()); more;) {
      const auto n = ReadSome(rest, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      // Stored before the pipe is closed, so whoever has read to the end at `fd` finds the error
      // in ThrowIfRestFailed.
      if (n < 0) *failure = errno;
      more = n > 0 && WriteAll(out, piece.data(), static_cast<std::size_t>(n));
    }
    Close(rest);
    Close(out);
  }).detach();
}

void ReplayedStandardInput::ThrowIfRestFailed() const {
  if (const int error = *failure_) {
    throw flash::ConvertError(std::error_code(error, std::generic_category()),
                              "cannot read " + flash::Quoted(name_));
  }
}

}  // namespace wav2flash
