// What a name is asked by itself: whether two names lead to one file
// (IsSameFile, which the window's refusal of the recording itself and
// wav2flash's guard ask), and how long the regular file at a name is
// (RegularFileLength, the guard's look before it reads one), by every kind
// of name that the platform has for a file, and for what is no file.
#include "convert/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/testing/file.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <random>

#include "convert/testing/second_drive_windows.h"
#include "convert/windows_text.h"
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace flash::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using FileNamesTest = FolderTest;

#ifdef _WIN32
// The path "C:\x\song.wav" as Windows spells it in full, with
// backslashes, for its forms in the device namespace.
std::string InFull(const std::string& path) {
  std::string full = path;
  std::replace(full.begin(), full.end(), '/', '\\');
  return full;
}

// A named pipe of one instance, which a look that opened it would take.
class LonePipe {
 public:
  LonePipe() {
    std::random_device seed;
    name_ = L"\\\\.\\pipe\\wzc-look-" + std::to_wstring(seed()) + L"-" +
            std::to_wstring(seed());
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND,
                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                             nullptr);
  }
  ~LonePipe() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  LonePipe(const LonePipe&) = delete;
  LonePipe& operator=(const LonePipe&) = delete;

  bool made() const { return pipe_ != INVALID_HANDLE_VALUE; }
  std::string name() const { return Utf8FromWide(name_); }
  // Whether its instance is still free: a client connects.
  bool Free() const {
    HANDLE client = CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return false;
    CloseHandle(client);
    return true;
  }

 private:
  std::wstring name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};
#endif

// Two names lead to one file by whatever way they reach it, and never to a
// FIFO or a device, which is written in place rather than replaced.
TEST_F(FileNamesTest, TwoNamesOfOneFile) {
  const std::string song = Path("song.wav");
  WriteFile(song, Bytes(100, 1));
  WriteFile(Path("other.wav"), Bytes(100, 1));
  fs::create_hard_link(FsPath(song), FsPath(Path("linked.wav")));
  fs::create_directory(FsPath(Path("sub")));
  struct Case {
    const char* name;
    std::string a, b;
    bool same;
  };
  std::vector<Case> cases = {
      {"its own name", song, song, true},
      {"a hard link", song, Path("linked.wav"), true},
      {"a folder by two spellings", Path("sub"), Path("sub/."), true},
      {"another file of the same bytes", song, Path("other.wav"), false},
      {"a missing file", song, Path("missing.wav"), false},
      {"two missing files", Path("missing.wav"), Path("missing.wav"), false},
      {"the file's folder", song, PathString(dir_), false},
  };
#ifdef _WIN32
  const std::string full = InFull(song);
  const SecondDriveLetter second(InFull(PathString(dir_)));
  // Held by another handle that shares nothing: a look is no open of its
  // bytes.
  HANDLE held = CreateFileW(WideFromUtf8(full).c_str(), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const LonePipe pipe;
  ASSERT_TRUE(pipe.made());
  cases.insert(cases.end(), {
      {"its name in capitals", song, PathString(dir_ / "SONG.WAV"), true},
      {"through \\\\?\\", song, "\\\\?\\" + full, true},
      {"through \\\\.\\", "\\\\.\\" + full, song, true},
      {"NUL twice", "NUL", "\\\\.\\NUL", false},
      {"a named pipe twice", pipe.name(), pipe.name(), false},
  });
  if (!second.folder().empty()) {
    cases.insert(cases.end(), {
        {"by another drive letter", song, second.folder() + "\\song.wav", true},
        {"a hard link by another drive letter", second.folder() + "\\linked.wav",
         song, true},
        {"through \\\\?\\ by another drive letter",
         "\\\\?\\" + second.folder() + "\\song.wav", "\\\\.\\" + full, true},
        {"another file by another drive letter", song,
         second.folder() + "\\other.wav", false},
    });
  } else {
    ADD_FAILURE() << "no second drive letter for " << PathString(dir_);
  }
#else
  fs::create_symlink("song.wav", Path("pointing.wav"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", Path("to-pipe"));
  cases.insert(cases.end(), {
      {"a symbolic link", Path("pointing.wav"), song, true},
      {"a relative name", song, fs::relative(FsPath(song)).string(), true},
      {"a FIFO twice", Path("pipe"), Path("pipe"), false},
      {"a FIFO and a link to it", Path("pipe"), Path("to-pipe"), false},
      {"a device twice", "/dev/null", "/dev/null", false},
  });
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameFile(c.a, c.b), c.same) << c.name << ": " << c.a << ", " << c.b;
  }
#ifdef _WIN32
  CloseHandle(held);
  EXPECT_TRUE(pipe.Free()) << "a look took the pipe";
#endif
}

// The length of a regular file by any of its names; none for a folder, for
// what is missing, and for a FIFO or a device, which is looked at without
// being opened.
TEST_F(FileNamesTest, LengthOfTheRegularFileAtAName) {
  const std::string song = Path("song.wav");
  WriteFile(song, Bytes(1000, 1));
  WriteFile(Path("empty.bin"), {});
  fs::create_directory(FsPath(Path("sub")));
  struct Case {
    std::string name;
    std::optional<std::uint64_t> length;
  };
  std::vector<Case> cases = {
      {song, 1000},
      {Path("empty.bin"), 0},
      {Path("sub"), std::nullopt},
      {Path("missing.bin"), std::nullopt},
      {Path("missing/x.bin"), std::nullopt},
      {"", std::nullopt},
  };
#ifdef _WIN32
  const std::string full = InFull(song);
  const SecondDriveLetter second(InFull(PathString(dir_)));
  const LonePipe pipe;
  ASSERT_TRUE(pipe.made());
  cases.insert(cases.end(), {
      {"\\\\?\\" + full, 1000},
      {"\\\\.\\" + full, 1000},
      {"NUL", std::nullopt},
      {Path("NUL"), std::nullopt},
      {"\\\\.\\PhysicalDrive0", std::nullopt},
      {pipe.name(), std::nullopt},
  });
  if (!second.folder().empty()) {
    cases.push_back({second.folder() + "\\song.wav", 1000});
  }
#else
  fs::create_symlink("song.wav", Path("pointing.wav"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);  // no writer: open waits
  cases.insert(cases.end(), {
      {Path("pointing.wav"), 1000},
      {Path("pipe"), std::nullopt},
      {"/dev/null", std::nullopt},
  });
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(RegularFileLength(c.name), c.length) << c.name;
  }
#ifdef _WIN32
  EXPECT_TRUE(pipe.Free()) << "a look took the pipe";
#endif
}

}  // namespace
}  // namespace flash::testing
