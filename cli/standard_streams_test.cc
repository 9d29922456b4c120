// The standard input that --verify reads from its start once more
// (ReplayedStandardInput), in the test's own process on a descriptor of
// the test's: a pipe and a file give their first bytes again and then the
// rest; and where no pipe can be put behind it (POSIX: too few descriptors
// left, or a number that descriptors may not have), the input stays as it
// was and not one descriptor is left open.
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "convert/flash_image.h"
#include "convert/testing/file.h"

namespace wav2flash {

// What the entry gives the program's code, which the tests do not call.
std::string WriteStandardOutput(const std::string&) { return ""; }
void WriteStandardError(const std::string&) {}
#ifdef _WIN32
bool StandardInputIsTerminal() { return false; }
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
int ReadSome(int fd, std::uint8_t* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
int WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n));
}
bool MakePipe(int fds[2]) { return _pipe(fds, 1 << 16, _O_BINARY) == 0; }
void Close(int fd) { _close(fd); }
int OpenFile(const std::string& path) {
  return _wopen(flash::testing::FsPath(path).c_str(), _O_RDONLY | _O_BINARY);
}
#else
ssize_t ReadSome(int fd, std::uint8_t* p, std::size_t n) { return read(fd, p, n); }
ssize_t WriteSome(int fd, const std::uint8_t* p, std::size_t n) {
  return write(fd, p, n);
}
bool MakePipe(int fds[2]) { return pipe(fds) == 0; }
void Close(int fd) { close(fd); }
int OpenFile(const std::string& path) { return open(path.c_str(), O_RDONLY); }
#endif

void WriteAll(int fd, const Bytes& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto n = WriteSome(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// `n` bytes read from `fd`, fewer where it ends.
Bytes ReadUpTo(int fd, std::size_t n) {
  Bytes bytes(n);
  std::size_t got = 0;
  while (got < n) {
    const auto r = ReadSome(fd, bytes.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

Bytes ReadToEnd(int fd) {
  Bytes all;
  for (Bytes piece; !(piece = ReadUpTo(fd, 1 << 16)).empty();) {
    all.insert(all.end(), piece.begin(), piece.end());
  }
  return all;
}

// What an input holds: its first kHead bytes, which are read before it is
// replayed, and many more than a pipe holds at once.
constexpr std::size_t kHead = 1000;
Bytes Input() {
  Bytes bytes(kHead + 300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

class ReplayedStandardInputTest : public flash::testing::FolderTest {};

// A pipe (fed as it is read) and a file give their first bytes again, once
// those were read, and then the rest.
TEST_F(ReplayedStandardInputTest, GivesTheFirstBytesAgainAndThenTheRest) {
  const Bytes input = Input();
  const std::string file = Path("input");
  flash::testing::WriteFile(file, input);
  for (const bool piped : {true, false}) {
    SCOPED_TRACE(piped ? "a pipe" : "a file");
    int fds[2] = {-1, -1};
    std::thread feed;
    if (piped) {
      ASSERT_TRUE(MakePipe(fds));
      feed = std::thread([&] {
        WriteAll(fds[1], input);
        Close(fds[1]);
      });
    } else {
      fds[0] = OpenFile(file);
      ASSERT_GE(fds[0], 0);
    }
    const Bytes head = ReadUpTo(fds[0], kHead);
    ASSERT_EQ(head.size(), kHead);
    const ReplayedStandardInput replay(head, "-", fds[0]);
    EXPECT_EQ(ReadToEnd(fds[0]), input);
    replay.ThrowIfRestFailed();
    Close(fds[0]);
    if (feed.joinable()) feed.join();
  }
}

#ifndef _WIN32

// A read of the rest that fails (a socket whose other end was closed with
// bytes unread: "Connection reset by peer", after what it had sent) is
// told once what could be read was.
TEST_F(ReplayedStandardInputTest, TellsAReadOfTheRestThatFailed) {
  const Bytes input = Input();
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  std::thread feed([&] {
    WriteAll(sockets[1], input);
    close(sockets[1]);
  });
  // Left unread at the other end, so that its closing resets the stream.
  WriteAll(sockets[0], Bytes(1, 0));
  const Bytes head = ReadUpTo(sockets[0], kHead);
  const ReplayedStandardInput replay(head, "-", sockets[0]);
  EXPECT_EQ(ReadToEnd(sockets[0]), input);
  feed.join();
  try {
    replay.ThrowIfRestFailed();
    ADD_FAILURE() << "no failure told";
  } catch (const flash::ConvertError& e) {
    EXPECT_STREQ(e.what(), "cannot read '-': Connection reset by peer");
  }
  close(sockets[0]);
}

// The descriptors that the process has open, with the one of the listing
// itself, at the lowest number free.
std::set<int> OpenDescriptors() {
  std::set<int> open;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    open.insert(std::stoi(e.path().filename().string()));
  }
  return open;
}

// RLIMIT_NOFILE lowered to `limit` while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &was_), 0);
    rlimit lower = was_;
    lower.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &was_); }

 private:
  rlimit was_{};
};

// Where no pipe can be put behind the input, it is refused with the
// reason, the input reads on from where it stood, and no descriptor is
// left open: the duplicate of the input, the pipe and the pipe's move to
// the input's number each fail in turn (too many descriptors open; then a
// number past the limit, which the pipe cannot be given).
TEST_F(ReplayedStandardInputTest, LeavesNoDescriptorOpenWhereItCannot) {
  // The standard streams open, so that the lowest numbers free are from 3 on.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      ASSERT_EQ(open("/dev/null", O_RDWR), fd);
    }
  }
  // And 3, so that a limit at the lowest number free is above 3, where the
  // duplicate is asked for.
  const int three = fcntl(0, F_DUPFD, 3);
  ASSERT_GE(three, 3);
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  const int at = 500;  // the input's descriptor, above those in use
  ASSERT_GT(now.rlim_cur, static_cast<rlim_t>(at));
  const Bytes input = Input();
  for (const char* what : {"no duplicate", "no pipe", "no descriptor of that number"}) {
    SCOPED_TRACE(what);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], at), at);
    close(fds[0]);
    std::thread feed([&] {
      WriteAll(fds[1], input);
      close(fds[1]);
    });
    const Bytes head = ReadUpTo(at, kHead);
    // The lowest number free from 3 on, which the duplicate takes.
    const int free = fcntl(0, F_DUPFD, 3);
    ASSERT_GE(free, 3);
    close(free);
    const std::string w = what;
    const rlim_t limit = w == "no duplicate" ? free : w == "no pipe" ? free + 1 : at;
    const std::set<int> before = OpenDescriptors();
    try {
      const DescriptorLimit lowered(limit);
      const ReplayedStandardInput replay(head, "-", at);
      ADD_FAILURE() << "not refused";
    } catch (const flash::ConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                w == "no descriptor of that number" ? "cannot read '-': Bad file descriptor"
                                                    : "cannot read '-': Too many open files");
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(ReadToEnd(at), Bytes(input.begin() + kHead, input.end()));
    feed.join();
    close(at);
  }
  close(three);
}

#endif

}  // namespace
}  // namespace wav2flash
