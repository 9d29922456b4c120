// The chip commands on Windows: wav2flash.exe starts wav2flash-chip.exe
// beside it, and both speak through two pipes, on chips that flashrom's
// dummy programmer emulates in a file (which it reads when the programmer
// starts and writes back when it shuts down). What the commands judge of a
// chip is the same code as on Linux, whose tests try each case; these try
// what is Windows' own: the program found, checked and started, the pipes,
// the programmers of this build and what to check for each, and Ctrl-C on
// the console reaching both programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/testing/wav2flash.h"
#include "convert/flash_image.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"
#include "convert/testing/windows_process.h"
#include "convert/text.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using flash::testing::PlainWav;
using flash::testing::ReferenceImage;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;

constexpr std::size_t kImage = flash::kImageSize;

class Wav2flashChipWindowsTest : public wav2flash::testing::Wav2flashTest {
 protected:
  void SetUp() override {
    Wav2flashTest::SetUp();
    const Bytes samples = flash::testing::Ramp(flash::kSampleCount);
    image_ = ReferenceImage(PlainWav(samples));
    song_wav_ = Put("song.wav", PlainWav(samples));
    song_ = Put("song.bin", image_);
  }

  // The dummy programmer of an SST25VF032B (4 MiB) in the test's file
  // `file`, which is erased first, or holds `holds`.
  std::string Chip(const std::string& file, const Bytes& holds = {},
                   const std::string& more = "") {
    Put(file, holds.empty() ? Bytes(kImage, 0xFF) : holds);
    return "dummy:emulate=SST25VF032B,image=" + Path(file) + more;
  }

  Result Run(const std::vector<std::string>& args) {
    return RunWav2flash(args, dir_.string());
  }

  Bytes image_;
  std::string song_wav_, song_;
};

// An erased chip written, read back and checked against the recording, and
// one with other data refused, and written over with -f once it is saved:
// each command of the chip through the two programs.
TEST_F(Wav2flashChipWindowsTest, WritesReadsAndChecksAnEmulatedChip) {
  const std::string chip = Chip("chip.rom");
  Result r = Run({"--write-chip", "-p", chip, song_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image " + flash::Quoted(song_) + "\n");
  EXPECT_TRUE(Get("chip.rom") == image_);

  r = Run({"--read-chip", "-p", chip, Path("back.bin"), song_wav_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the chip SST25VF032B is the image of " + flash::Quoted(song_wav_) + "\n");
  EXPECT_TRUE(Get("back.bin") == image_);

  r = Run({"--verify", "-p", chip, song_wav_});
  EXPECT_EQ(r.status, 0) << r.err;

  // Another program's firmware, as the guard sees it: no PWM periods.
  Bytes firmware(kImage);
  for (std::size_t i = 0; i < kImage; ++i) firmware[i] = static_cast<std::uint8_t>(i % 251);
  const std::string other = Chip("other.rom", firmware);
  r = Run({"--write-chip", "-p", other, song_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds other data"), std::string::npos) << r.err;
  EXPECT_TRUE(Get("other.rom") == firmware);

  r = Run({"--write-chip", "-f", "--backup", Path("saved.bin"), "-p", other, song_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Get("saved.bin") == firmware);
  EXPECT_TRUE(Get("other.rom") == image_);
}

// The programmers of Linux alone are not in this build, and one that does
// not start says what to check on Windows: the COM port's name, or the
// WinUSB driver. (Wine has no USB device and no COM200.)
TEST_F(Wav2flashChipWindowsTest, ProgrammersThatDoNotStartSayWhatToCheck) {
  struct Case {
    const char* programmer;
    const char* told;
  } cases[] = {
      {"linux_spi:dev=/dev/spidev0.0", "'linux_spi' is no programmer of this build of flashrom: "
                                       "give one of "},
      {"serprog:dev=COM200:115200", "there is no 'COM200': check that the programmer is "
                                    "plugged in, and the name of its port"},
      {"ch341a_spi", "check that the programmer is plugged in and that WinUSB is its driver"},
  };
  for (const Case& c : cases) {
    const Result r = Run({"--write-chip", "-p", c.programmer, song_});
    EXPECT_EQ(r.status, 1) << c.programmer;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
  }
}

// wav2flash-chip.exe is looked for beside wav2flash.exe alone (a copy of
// wav2flash.exe elsewhere finds none), and is not taken when a folder
// stands at its name. A program put there in its place (which tells how it
// was started) is started by the chip commands alone: two pipes and NUL,
// and SystemRoot as its environment.
TEST_F(Wav2flashChipWindowsTest, TheChipProgramIsTheFileBesideTheProgram) {
  const std::string copy = Path("wav2flash.exe");
  fs::copy_file(flash::testing::FsPath(flash::testing::ProgramBesideThisOne("wav2flash.exe")),
                flash::testing::FsPath(copy));
  const std::string beside = Path("wav2flash-chip.exe");
  const std::string chip = Chip("chip.rom");
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> line = {copy};
    line.insert(line.end(), args.begin(), args.end());
    flash::testing::Process::Options options;
    options.cwd = dir_.string();
    flash::testing::Process p(line, options);
    EXPECT_EQ(p.error(), "");
    const int status = p.Wait();
    return Result{status, p.out(), p.err()};
  };
  const std::vector<std::string> write = {"--write-chip", "-p", chip, song_};
  const std::string cannot = "wav2flash: cannot start the chip program " +
                             flash::Quoted(beside) + " that '--write-chip' needs: ";
  Result r = run(write);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, cannot + flash::WindowsError(ERROR_FILE_NOT_FOUND).message() + "\n");
  fs::create_directory(flash::testing::FsPath(beside));
  r = run(write);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, cannot + "it is a folder\n");
  EXPECT_TRUE(Get("chip.rom") == Bytes(kImage, 0xFF));

  fs::remove(flash::testing::FsPath(beside));
  fs::copy_file(
      flash::testing::FsPath(flash::testing::ProgramBesideThisOne("wzc_planted_chip.exe")),
      flash::testing::FsPath(beside));
  const std::string ran = Path("planted-chip-ran");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{song_wav_, Path("plain.bin")},
        std::vector<std::string>{"--info", song_wav_},
        std::vector<std::string>{"--verify", song_, song_wav_}}) {
    r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_FALSE(fs::exists(flash::testing::FsPath(ran))) << args[0] << " started it";
  }
  r = run(write);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ended before it answered"), std::string::npos) << r.err;
  std::string told;
  // Written as text: its lines end in "\r\n".
  for (const std::uint8_t c : Get("planted-chip-ran")) {
    if (c != '\r') told += static_cast<char>(c);
  }
  std::string environment;
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    // Wine adds variables of its own to every process's (WINECONFIGDIR
    // and the like, and SystemDrive).
    if (line.rfind("env ", 0) == 0 && line.rfind("env WINE", 0) != 0 &&
        line.rfind("env SystemDrive=", 0) != 0) {
      environment += line + "\n";
    }
  }
  EXPECT_EQ(environment.rfind("env SystemRoot=", 0), 0u) << told;
  EXPECT_EQ(std::count(environment.begin(), environment.end(), '\n'), 1) << told;
  EXPECT_NE(told.find("stdin pipe\nstdout pipe\nstderr char\n"), std::string::npos) << told;
  EXPECT_TRUE(Get("chip.rom") == Bytes(kImage, 0xFF));
}

BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

// The text of the console's line `row`.
std::string ConsoleLine(HANDLE console, SHORT row, SHORT width) {
  std::wstring text(static_cast<std::size_t>(width), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(width),
                              COORD{0, row}, &read);
  text.resize(read);
  return flash::Utf8FromWide(text);
}

// Ctrl-C on the console reaches wav2flash and wav2flash-chip alike: the
// chip program finishes the region that it reads and begins no other, and
// wav2flash says that nothing was written, with status 130. Its
// progress is on the console meanwhile, which the test reads. The chip is
// as slow as a real programmer (freq=8MHz: 1 µs a byte on the wire).
// (Wine sends no Ctrl-Break: it is not tried.)
TEST_F(Wav2flashChipWindowsTest, CtrlCOnTheConsoleStopsBothBetweenRegions) {
  const std::string chip = Chip("chip.rom", {}, ",freq=8MHz");
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console here";
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
  flash::testing::Process::Options options;
  options.cwd = dir_.string();
  options.out = flash::testing::Process::Output::kFile;
  options.out_file = "NUL";
  options.err_on_console = true;
  flash::testing::Process run({flash::testing::ProgramBesideThisOne("wav2flash.exe"),
                               "--write-chip", "-p", chip, song_},
                              options);
  ASSERT_EQ(run.error(), "");
  // Once a region or two are read: the progress line, rewritten in place.
  const std::regex reading("reading the chip: 0\\.[1-9] / 4\\.0 MiB");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string line;
  while (std::chrono::steady_clock::now() < give_up &&
         WaitForSingleObject(run.handle(), 0) != WAIT_OBJECT_0) {
    GetConsoleScreenBufferInfo(console, &info);
    line = ConsoleLine(console, info.dwCursorPosition.Y, info.dwSize.X);
    if (std::regex_search(line, reading)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(std::regex_search(line, reading)) << line;
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(run.Wait(), 130);
  std::string shown;
  GetConsoleScreenBufferInfo(console, &info);
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    shown += ConsoleLine(console, row, info.dwSize.X) + "\n";
  }
  CloseHandle(console);
  SetConsoleCtrlHandler(KeepRunning, FALSE);
  FreeConsole();
  EXPECT_NE(shown.find("wav2flash: stopped: nothing was written to the chip SST25VF032B"),
            std::string::npos)
      << shown;
  EXPECT_TRUE(Get("chip.rom") == Bytes(kImage, 0xFF));
}

}  // namespace
