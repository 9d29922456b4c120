// wav2flash on Windows: names outside the ANSI code page as arguments, in
// what it prints, on a console and through a pipe, and in the output guard;
// an output held open by another program; files, devices, disks and
// volumes named through the device namespace ("\\.\", "\\?\"), NUL and a
// named pipe as the output; standard output that is a console, NUL or a
// file, missing or a broken pipe; a replace ended from outside at random
// moments; "/?"; Ctrl-C stopping --play.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "cli/testing/wav2flash.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/second_drive_windows.h"
#include "convert/testing/wav.h"
#include "convert/wav_writer.h"
#include "convert/testing/windows_process.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using flash::testing::FsPath;
using flash::testing::PlainWav;
using flash::testing::Ramp;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Stdout;
using wav2flash::testing::Wav2flashTest;

const char kKlaenge[] = "Kl\xC3\xA4nge";
const char kAeOe[] = "\xC3\xA4\xC3\xB6";
const char kZvuki[] = "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8";
const char kZvuk[] = "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA";

// Names with "ä" and Cyrillic letters reach the program whole, whatever
// the ANSI code page (Cyrillic is in none of the Western ones), and come
// back whole in its messages, as UTF-8 through a pipe.
TEST_F(Wav2flashTest, NamesOutsideTheCodePageArriveAndPrintWhole) {
  struct Case {
    std::string folder, name;
  } cases[] = {{kKlaenge, kAeOe}, {kZvuki, kZvuk}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::create_directory(FsPath(Path(c.folder))));
    const std::string in = Path(c.folder + "/" + c.name + ".wav");
    const std::string out = Path(c.folder + "/" + c.name + ".bin");
    const Bytes input = PlainWav(Ramp(30000));
    flash::testing::WriteFile(in, input);
    for (int round = 0; round < 2; ++round) {  // new, then replaced
      Result r = RunWav2flash({in, out});
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(r.err, "wav2flash: warning: '" + in +
                           "' holds 30,000 samples, the image takes 21,846: "
                           "8,154 (1.019 s) are cut\n");
      EXPECT_EQ(flash::testing::Difference(
                    flash::testing::ReadFile(out),
                    flash::testing::ReferenceImage(input)),
                "")
          << c.name;
      EXPECT_EQ(Listing(Path(c.folder)),
                (std::set<std::string>{c.name + ".bin", c.name + ".wav"}));
    }
    // Relative names too, from the folder as the current one.
    Result r = RunWav2flash({"--info", c.name + ".wav"}, Path(c.folder));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("file:            " + c.name + ".wav, 30,044 bytes\n", 0), 0u)
        << r.out;
    r = RunWav2flash({"--verify", out, in});
    EXPECT_EQ(r.out, "'" + out + "' is the image of '" + in + "'\n");
  }
}

// On a console the names show as the letters they are: what the console
// holds is read back from its screen.
TEST_F(Wav2flashTest, NamesShowRightOnAConsole) {
  const std::string name = std::string(kZvuk) + "-" + kAeOe + ".wav";
  flash::testing::WriteFile(Path(name), PlainWav(Ramp(100)));
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console here";
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  // A code page that has none of these letters.
  SetConsoleOutputCP(437);
  std::wstring line = flash::testing::CommandLine(
      {flash::WideFromUtf8(flash::testing::ProgramBesideThisOne("wav2flash.exe")),
       L"--verify", flash::WideFromUtf8(name), flash::WideFromUtf8(name)});
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  std::wstring cwd = flash::WideFromUtf8(flash::testing::PathString(dir_));
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, cwd.c_str(), &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(code, 2u);  // the file is no image: --verify cannot tell
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &buffer));
  std::wstring shown(buffer.dwSize.X, L' ');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), buffer.dwSize.X,
                                          COORD{0, 0}, &read));
  shown.resize(read);
  while (!shown.empty() && shown.back() == L' ') shown.pop_back();
  CloseHandle(screen);
  FreeConsole();
  EXPECT_EQ(flash::Utf8FromWide(shown),
            "wav2flash: '" + name + "' has 144 bytes, not the 4,194,304 of an image");
}

// The output guard and the name beside the input take non-ASCII names as
// the letters they are, not in the ANSI code page: the input as the output
// and a recording as the output are refused, and the image beside the
// input keeps the input's name.
TEST_F(Wav2flashTest, NamesOutsideTheCodePageInTheOutputGuard) {
  const std::string ae = std::string(kAeOe).substr(0, 2);  // "ä"
  const std::string recording = "r\xC3\xA9" "c \xD0\xB6.wav";  // "réc ж.wav"
  const std::string not_replaced = ": it is not replaced without -f (--force)";
  struct Case {
    std::vector<std::string> args;
    std::string refusal;  // "" when it converts
    std::string made;     // the image made, if any
  } cases[] = {
      {{ae + ".wav", ae + ".wav"}, "'" + ae + ".wav' is the input itself" + not_replaced, ""},
      {{"in.wav", recording},
       "'" + recording + "' is a recording (RIFF/WAVE)" + not_replaced +
           "; did you swap INPUT and OUTPUT?",
       ""},
      {{ae + ".wav"}, "", ae + ".bin"},
      {{std::string(kZvuk) + ".wav"}, "", std::string(kZvuk) + ".bin"},
  };
  const Bytes song = PlainWav(Ramp(300));
  const std::set<std::string> names = {"in.wav", ae + ".wav", recording,
                                       std::string(kZvuk) + ".wav"};
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const std::string& name : names) Put(name, song);
    Result r = RunWav2flash(c.args, flash::testing::PathString(dir_));
    EXPECT_EQ(r.status, c.refusal.empty() ? 0 : 1) << c.args.back();
    EXPECT_EQ(r.err, c.refusal.empty() ? "" : "wav2flash: " + c.refusal + "\n");
    std::set<std::string> listing = names;
    if (!c.made.empty()) listing.insert(c.made);
    EXPECT_EQ(Listing(), listing);
    for (const std::string& name : names) EXPECT_EQ(Get(name), song) << name;
  }
}

// An earlier image that another program holds open is not replaced, with
// -f as without: held so that it can be neither read nor renamed over
// (without sharing at all; sharing all but its deletion, as a player or an
// editor may; all but its reading), it is refused at once as open in
// another program, and held sharing everything once the rename over it is
// refused. Nothing is left beside it.
TEST_F(Wav2flashTest, AnOutputHeldOpenIsNotReplaced) {
  const Bytes input = PlainWav(Ramp(100));
  const std::string in = Put("in.wav", input);
  const Bytes image = flash::testing::ReferenceImage(input);
  const std::string out = Put("out.bin", image);
  const struct Case {
    DWORD sharing;
    bool force;
  } cases[] = {
      {0, false},
      {0, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const Case& c : cases) {
    HANDLE held = CreateFileW(flash::WideFromUtf8(out).c_str(), GENERIC_READ,
                              c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Result r = RunWav2flash(c.force ? std::vector<std::string>{"-f", in, out}
                                    : std::vector<std::string>{in, out});
    CloseHandle(held);
    EXPECT_EQ(r.status, 1) << c.sharing << " " << c.force;
    EXPECT_EQ(r.err, "wav2flash: '" + out +
                         "' is open in another program: it cannot be "
                         "replaced until that program closes it\n")
        << c.sharing << " " << c.force;
    EXPECT_EQ(Get("out.bin"), image);
    EXPECT_EQ(Listing(), (std::set<std::string>{"in.wav", "out.bin"}));
  }
}

// The path "C:\x\song.bin" as Windows spells it in full, with
// backslashes, for its forms in the device namespace.
std::string InFull(const std::string& path) {
  std::string full = path;
  std::replace(full.begin(), full.end(), '/', '\\');
  return full;
}

// A file's path through the device namespace ("\\.\C:\...", "\\?\C:\...")
// is a file like any other: a new one is made, and an existing one is
// judged by the guard and replaced whole, not written over its start in
// place (a longer file kept its end after the image); nothing is left
// beside them.
TEST_F(Wav2flashTest, FilesNamedThroughTheDeviceNamespaceAreFiles) {
  const Bytes input = PlainWav(Ramp(1000));
  const std::string in = Put("in.wav", input);
  const Bytes image = flash::testing::ReferenceImage(input);
  const Bytes longer(5000000, 0x5A);  // no image, and longer than one
  for (const std::string prefix : {"\\\\.\\", "\\\\?\\"}) {
    const std::string made = prefix + InFull(Path("new.bin"));
    const std::string old = prefix + InFull(Put("old.bin", longer));
    Result r = RunWav2flash({"-q", in, made});
    EXPECT_EQ(r.status, 0) << made << ": " << r.err;
    EXPECT_EQ(flash::testing::Difference(Get("new.bin"), image), "") << made;

    r = RunWav2flash({"-q", in, old});
    EXPECT_EQ(r.status, 1) << old;
    EXPECT_EQ(r.err, "wav2flash: '" + old +
                         "' is not an image: it is not replaced without -f "
                         "(--force)\n");
    EXPECT_EQ(Get("old.bin"), longer) << old;

    r = RunWav2flash({"-q", "-f", in, old});
    EXPECT_EQ(r.status, 0) << old << ": " << r.err;
    EXPECT_EQ(Get("old.bin").size(), flash::kImageSize) << old;
    r = RunWav2flash({"--verify", old, in});
    EXPECT_EQ(r.status, 0) << old << ": " << r.err;
    EXPECT_EQ(r.out, "'" + old + "' is the image of '" + in + "'\n");
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"in.wav", "new.bin", "old.bin"}));
    fs::remove(FsPath(Path("new.bin")));
  }
}

// The input is never replaced by another name of it, without -f, for each
// command that writes: through the device namespace, in other capitals, and
// through another drive letter (a `subst` drive), which the guard once took
// for another file (and so named the recording as one).
TEST_F(Wav2flashTest, TheInputItselfByAnyOfItsNamesIsNotReplaced) {
  const Bytes song = PlainWav(Ramp(1000));
  const Bytes image = flash::testing::ReferenceImage(song);
  const std::string in = InFull(Put("in.wav", song));
  const std::string chip = InFull(Put("chip.bin", image));
  const flash::testing::SecondDriveLetter second(
      InFull(flash::testing::PathString(dir_)));
  ASSERT_NE(second.folder(), "") << "no second drive letter for " << in;
  const std::string in_by_letter = second.folder() + "\\in.wav";
  const std::string chip_by_letter = second.folder() + "\\chip.bin";
  std::vector<std::vector<std::string>> cases = {
      {in, "\\\\?\\" + in},
      {"\\\\.\\" + in, Path("IN.WAV")},
      {in, in_by_letter},
      {in_by_letter, "\\\\?\\" + in},
      {"--decode", chip, chip_by_letter},
  };
  if (WZC_HAVE_PREPARE) {
    cases.push_back({"--fit", in, in_by_letter});
    cases.push_back({"--prepare", in, in_by_letter});
  }
  for (const std::vector<std::string>& args : cases) {
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 1) << args[args.size() - 2] << " " << args.back();
    EXPECT_EQ(r.err, "wav2flash: '" + args.back() +
                         "' is the input itself: it is not replaced without "
                         "-f (--force)\n");
  }
  EXPECT_EQ(Get("in.wav"), song);
  EXPECT_EQ(Get("chip.bin"), image);
  EXPECT_EQ(Listing(), (std::set<std::string>{"chip.bin", "in.wav"}));
}

// A disk or a volume, by any of its names, is never written, by any
// command that writes, with -f or without: refused by its name before it
// is opened. (Under Wine "\\.\PhysicalDrive0" and "\\.\C:" open as Wine's
// own stand-ins, which take no writes, and most others are not there; on
// Windows, with an administrator's rights, the first ones are the system's
// disk and its volume.)
TEST_F(Wav2flashTest, DisksAndVolumesAreNeverWritten) {
  const Bytes input = PlainWav(Ramp(1000));
  const std::string in = Put("in.wav", input);
  const std::string image =
      Put("image.bin", flash::testing::ReferenceImage(input));
  const std::string volume = "Volume{6f3e8a1c-2b4d-4e5f-8a9b-0c1d2e3f4a5b}";
  auto refusal = [](const std::string& name) {
    return "wav2flash: '" + name +
           "' is a disk or a volume: nothing is ever written onto one; write "
           "to a file instead\n";
  };
  const std::vector<std::string> names = {
      "\\\\.\\PhysicalDrive0",
      "\\\\?\\physicaldrive0",
      "\\\\.\\C:",
      "\\\\?\\c:",
      "//./C:",
      "\\\\.\\HarddiskVolume1",
      "\\\\?\\Harddisk0Partition1",
      "\\\\?\\" + volume,
      "\\\\.\\" + volume,
      "\\\\.\\CdRom0",
      "\\\\.\\GLOBALROOT\\Device\\Harddisk0\\Partition1",
      "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1",
      "\\\\.\\Global\\PhysicalDrive0",
  };
  for (const std::string& name : names) {
    Result r = RunWav2flash({"-f", in, name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, refusal(name));
  }
  // Every command that writes, without -f and with it.
  std::vector<std::vector<std::string>> commands = {{"--decode", image}};
  if (WZC_HAVE_PREPARE) {
    commands.push_back({"--fit", in});
    commands.push_back({"--prepare", in});
  }
  for (const std::vector<std::string>& command : commands) {
    for (bool force : {false, true}) {
      std::vector<std::string> args = command;
      const std::string name = force ? "\\\\?\\C:" : "\\\\.\\PhysicalDrive0";
      args.push_back(name);
      if (force) args.insert(args.begin(), "-f");
      Result r = RunWav2flash(args);
      EXPECT_EQ(r.status, 1) << command[0] << " " << name;
      EXPECT_EQ(r.err, refusal(name)) << command[0];
    }
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"image.bin", "in.wav"}));
}

// A bare name in the device namespace that leads to a file: made for a
// test and taken away again. On Windows a DOS device of this session
// (DefineDosDeviceW) names a file in the test's folder; Wine's
// DefineDosDeviceW cannot be called from a 32-bit program (it crashes), but
// Wine looks such names up in its prefix's dosdevices folder, where the
// file itself is put.
class DeviceNameOfAFile {
 public:
  // `folder` is where the file goes on Windows.
  explicit DeviceNameOfAFile(const std::string& folder) {
    std::random_device seed;
    name_ = "wzc-disk-" + std::to_string(seed());
    using DosName = wchar_t*(__cdecl*)(const char*);
    const auto dos_name = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                               "wine_get_dos_file_name")));
    const char* prefix = std::getenv("WINEPREFIX");
    if (dos_name != nullptr) {
      if (prefix == nullptr) return;
      wchar_t* dosdevices =
          dos_name((std::string(prefix) + "/dosdevices").c_str());
      if (dosdevices == nullptr) return;
      file_ = flash::Utf8FromWide(dosdevices) + "\\" + name_;
      HeapFree(GetProcessHeap(), 0, dosdevices);
    } else {
      file_ = folder + "\\" + name_ + ".img";
      defined_ = DefineDosDeviceW(0, flash::WideFromUtf8(name_).c_str(),
                                  flash::WideFromUtf8(file_).c_str()) != FALSE;
      if (!defined_) file_.clear();
    }
  }
  ~DeviceNameOfAFile() {
    if (file_.empty()) return;
    fs::remove(FsPath(file_));
    if (defined_) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                       flash::WideFromUtf8(name_).c_str(),
                       flash::WideFromUtf8(file_).c_str());
    }
  }
  // "" when no such name could be made.
  std::string device() const { return file_.empty() ? "" : "\\\\.\\" + name_; }
  const std::string& file() const { return file_; }

 private:
  std::string name_, file_;
  bool defined_ = false;
};

// A bare device name that does not tell what it is, but opens as something
// of the disk's kind, is closed again before a byte is written: here one
// that leads to a file, which stays as it was.
TEST_F(Wav2flashTest, ADeviceThatOpensAsADiskIsNotWritten) {
  const std::string in = Put("in.wav", PlainWav(Ramp(1000)));
  const DeviceNameOfAFile disk(InFull(flash::testing::PathString(dir_)));
  if (disk.device().empty()) GTEST_SKIP() << "no device name could be made";
  const Bytes before(100000, 0x5A);
  flash::testing::WriteFile(disk.file(), before);
  Result r = RunWav2flash({"-f", in, disk.device()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + disk.device() +
                       "' is a disk or a volume: nothing is ever written onto "
                       "one; write to a file instead\n");
  EXPECT_EQ(flash::testing::ReadFile(disk.file()), before);
}

// A named pipe as OUTPUT is written in place, as a FIFO is on POSIX: what
// its reader gets is the image.
TEST_F(Wav2flashTest, ANamedPipeAsOutputIsWrittenInPlace) {
  const Bytes input = PlainWav(Ramp(1000));
  const std::string in = Put("in.wav", input);
  std::random_device seed;
  const std::wstring name = L"\\\\.\\pipe\\wzc-out-" + std::to_wstring(seed()) +
                           L"-" + std::to_wstring(seed());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                 1 << 16, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  Bytes got;
  std::thread reader([&] {
    if (!ConnectNamedPipe(pipe, nullptr) &&
        GetLastError() != ERROR_PIPE_CONNECTED) {
      return;
    }
    std::vector<std::uint8_t> piece(1 << 16);
    DWORD n = 0;
    while (ReadFile(pipe, piece.data(), static_cast<DWORD>(piece.size()), &n,
                    nullptr) &&
           n > 0) {
      got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
  });
  Result r = RunWav2flash({"-q", in, flash::Utf8FromWide(name)});
  // A program that never opened the pipe leaves the reader waiting: a
  // connection of the test's own ends it.
  HANDLE none = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
  reader.join();
  CloseHandle(pipe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      flash::testing::Difference(got, flash::testing::ReferenceImage(input)),
      "");
  EXPECT_EQ(Listing(), std::set<std::string>{"in.wav"});
}

// NUL by any of its names ("\\?\" as "\\.\", and in any folder).
TEST_F(Wav2flashTest, NulAsOutputIsWrittenAndLeavesNothing) {
  std::string in = Put("in.wav", PlainWav(Ramp(100)));
  for (const std::string& device : std::vector<std::string>{
           "NUL", "nul", "\\\\.\\NUL", "\\\\?\\nul", Path("NUL")}) {
    Result r = RunWav2flash({in, device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Listing(), std::set<std::string>{"in.wav"});
}

// "-" as OUTPUT writes standard output, unless that is a console: NUL, a
// character device too, and a file are written. The console is one this
// test makes; the messages come through a pipe.
TEST_F(Wav2flashTest, StandardOutputOnAConsoleIsRefused) {
  const Bytes input = PlainWav(Ramp(1000));
  const std::string in = Put("in.wav", input);
  const Bytes image = flash::testing::ReferenceImage(input);
  const std::string image_file = Put("image.bin", image);
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console here";
  using flash::testing::Process;
  struct Case {
    Process::Output to;
    std::string file;  // for kFile
    int status;
    std::string err;
  } cases[] = {
      {Process::Output::kConsole, "", 1,
       "wav2flash: standard output is a terminal: nothing is written there; "
       "redirect it to a file or a pipe\n"},
      {Process::Output::kFile, "NUL", 0, ""},
      {Process::Output::kFile, Path("out.bin"), 0, ""},
  };
  // What each command writes there: the image, and the samples it holds.
  Bytes samples(flash::kSampleCount, 128);
  std::copy(input.begin() + 44, input.end(), samples.begin());
  const std::string program =
      flash::testing::ProgramBesideThisOne("wav2flash.exe");
  const struct Command {
    std::vector<std::string> args;
    Bytes written;
  } commands[] = {{{program, in, "-"}, image},
                  {{program, "--decode", image_file, "-"},
                   flash::MakeWav(samples, 8000)}};
  for (const Case& c : cases) {
    for (const Command& command : commands) {
      Process::Options options;
      options.out = c.to;
      options.out_file = c.file;
      Process run(command.args, options);
      ASSERT_EQ(run.error(), "");
      EXPECT_EQ(run.Wait(), c.status) << c.file << " " << command.args[1];
      EXPECT_EQ(run.err(), c.err) << c.file << " " << command.args[1];
      if (c.file == Path("out.bin")) {
        EXPECT_EQ(Get("out.bin"), command.written) << command.args[1];
      }
    }
  }
  // The console by its names, as OUTPUT, is refused the same way; NUL by
  // its name is written.
  for (const std::string name : {"CON", "conout$", "NUL"}) {
    Process::Options options;
    options.out = Process::Output::kFile;
    options.out_file = "NUL";
    Process run({program, in, name}, options);
    ASSERT_EQ(run.error(), "");
    const bool console = name != "NUL";
    EXPECT_EQ(run.Wait(), console ? 1 : 0) << name;
    EXPECT_EQ(run.err(), console ? "wav2flash: '" + name +
                                       "' is a terminal: nothing is written "
                                       "there; write to a file or a pipe instead\n"
                                 : "")
        << name;
  }
  FreeConsole();
  EXPECT_EQ(Listing(), (std::set<std::string>{"image.bin", "in.wav", "out.bin"}));
}

// The console by its names as INPUT is refused, as a terminal is on
// POSIX, before anything waits for typing. The console is one this test
// makes; the messages come through a pipe.
TEST_F(Wav2flashTest, TheConsoleIsNoInput) {
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console here";
  const std::string program =
      flash::testing::ProgramBesideThisOne("wav2flash.exe");
  for (const std::string name : {"CON", "conin$"}) {
    std::vector<std::vector<std::string>> commands = {
        {program, name, Path("out.bin")}, {program, "--info", name}};
    if (WZC_HAVE_PREPARE) commands.push_back({program, "--fit", name, Path("out.bin")});
    for (const auto& args : commands) {
      flash::testing::Process::Options options;
      options.out = flash::testing::Process::Output::kFile;
      options.out_file = "NUL";
      flash::testing::Process run(args, options);
      ASSERT_EQ(run.error(), "");
      EXPECT_EQ(run.Wait(), 1) << args[1];
      EXPECT_EQ(run.err(), "wav2flash: '" + name +
                               "' is a terminal: nothing is read from there; "
                               "read from a file or a pipe instead\n")
          << args[1];
    }
  }
  FreeConsole();
  EXPECT_EQ(Listing(), std::set<std::string>{});
}

// "/?" asks for the help, as of any Windows program, wherever --help
// would; after "--" it is a name, which no file can have.
TEST_F(Wav2flashTest, SlashQuestionMarkIsTheHelp) {
  const Result help = RunWav2flash({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/?"},
        std::vector<std::string>{Put("in.wav", PlainWav(Ramp(100))), "/?"}}) {
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.out, help.out) << args.size();
    EXPECT_EQ(r.err, "") << args.size();
  }
  Result r = RunWav2flash({"--", "/?"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("wav2flash: cannot open '/?'", 0), 0u) << r.err;
  EXPECT_EQ(Listing(), std::set<std::string>{"in.wav"});
}

// The size of the file at `path`, or -1.
long long SizeAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(flash::WideFromUtf8(path).c_str(),
                            GetFileExInfoStandard, &data)) {
    return -1;
  }
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// wav2flash.exe ended from outside (TerminateProcess) at random moments
// while it replaces an image: whenever it dies, the output's name holds
// the old image or the new one, whole. The old image is padded to 8 MiB so
// that a run's replace shows in the size at the name; the moments spread
// from the first write (when the temporary file appears) to twice as long
// as the replace took in a run timed beforehand, half of them before it.
// Kills while Wine was still starting the process were seen to leave other
// Wine processes hanging at their exit; they have nothing to do with the
// replace.
TEST_F(Wav2flashTest, AReplaceKilledAtAnyMomentKeepsAnImageAtTheName) {
  const std::string program =
      flash::testing::ProgramBesideThisOne("wav2flash.exe");
  const std::string out = Path("out.bin");
  ASSERT_EQ(flash::testing::Process({program, "-q", "--pad-to", "8M",
                                     Put("old.wav", PlainWav(Ramp(5000))), out})
                .Wait(),
            0);
  const Bytes old_image = Get("out.bin");
  ASSERT_EQ(old_image.size(), 8u << 20);
  const Bytes input = PlainWav(Ramp(1000));
  const Bytes new_image = flash::testing::ReferenceImage(input);
  const std::vector<std::string> args = {program, "-q", Put("in.wav", input),
                                         out};
  using Clock = std::chrono::steady_clock;
  using std::chrono::microseconds;
  // Waits for a run's first write; false when it ended before.
  auto wait_for_writing = [&](flash::testing::Process& process) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      for (const std::string& name : Listing()) {
        if (name.rfind(".out.bin.", 0) == 0) return true;
      }
      if (WaitForSingleObject(process.handle(), 0) == WAIT_OBJECT_0 ||
          Clock::now() > give_up) {
        return false;
      }
      std::this_thread::sleep_for(microseconds(200));
    }
  };
  Put("out.bin", old_image);
  microseconds replace{};
  {
    flash::testing::Process process(args);
    ASSERT_TRUE(wait_for_writing(process));
    const Clock::time_point start = Clock::now();
    while (SizeAt(out) == static_cast<long long>(old_image.size()) &&
           WaitForSingleObject(process.handle(), 0) != WAIT_OBJECT_0) {
    }
    replace = std::chrono::duration_cast<microseconds>(Clock::now() - start);
    ASSERT_EQ(process.Wait(), 0);
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> moment(0, 2 * replace.count());
  int old_kept = 0, new_in_place = 0;
  for (int kill = 0; kill < 40; ++kill) {
    Put("out.bin", old_image);
    const microseconds delay(moment(random));
    flash::testing::Process process(args);
    ASSERT_EQ(process.error(), "");
    if (wait_for_writing(process)) {
      std::this_thread::sleep_for(delay);
      process.Kill();
    }
    process.Wait();
    const Bytes at_name = Get("out.bin");
    if (at_name == old_image) {
      ++old_kept;
    } else {
      EXPECT_EQ(flash::testing::Difference(at_name, new_image), "")
          << "killed " << delay.count() << " us after the first write";
      ++new_in_place;
    }
    // A temporary file of a process killed just as it was placed is not the
    // point here.
    for (const std::string& name : Listing()) {
      if (name.rfind(".out.bin.", 0) == 0) fs::remove(FsPath(Path(name)));
    }
  }
  std::printf("40 kills within %lld us of a replace: old image %d times, new %d\n",
              static_cast<long long>(2 * replace.count()), old_kept,
              new_in_place);
}

BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

// Ctrl-C stops --play, which ends with status 130, as the read-me says. The
// console is one this test makes, and SDL's disk driver plays at the
// device's pace. (Wine sends no Ctrl-Break, and ends a program that does
// not catch Ctrl-C with status 0, where Windows gives 0xC000013A: neither
// is tried here.)
TEST_F(Wav2flashTest, CtrlCStopsPlayWithStatus130) {
  if (!WZC_HAVE_PREPARE) GTEST_SKIP() << "no --play in this build";
  const std::string image =
      Put("image.bin", flash::testing::ReferenceImage(PlainWav(Ramp(30000))));
  const std::string played = Path("played.raw");
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console here";
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  SetEnvironmentVariableW(L"SDL_AUDIODRIVER", L"disk");
  SetEnvironmentVariableW(L"SDL_DISKAUDIOFILE",
                          flash::WideFromUtf8(played).c_str());
  flash::testing::Process::Options options;
  options.out = flash::testing::Process::Output::kConsole;
  flash::testing::Process run(
      {flash::testing::ProgramBesideThisOne("wav2flash.exe"), "--play", image},
      options);
  SetEnvironmentVariableW(L"SDL_AUDIODRIVER", nullptr);
  SetEnvironmentVariableW(L"SDL_DISKAUDIOFILE", nullptr);
  ASSERT_EQ(run.error(), "");
  // Once it plays: the driver has written its first buffer.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SizeAt(played) <= 0 && std::chrono::steady_clock::now() < give_up &&
         WaitForSingleObject(run.handle(), 0) != WAIT_OBJECT_0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(run.Wait(), 130) << run.err();
  SetConsoleCtrlHandler(KeepRunning, FALSE);
  FreeConsole();
  EXPECT_EQ(run.err(), "");
  // Stopped well before the 2.7 s of the image.
  EXPECT_LT(SizeAt(played), static_cast<long long>(flash::kSampleCount));
}

// Every write to standard output is checked: output that cannot be written
// is an error with the system's reason, status 1 (2 for --verify).
TEST_F(Wav2flashTest, StandardOutputThatCannotBeWrittenIsAnErrorOnWindows) {
  const Bytes input = PlainWav(Ramp(1000));
  std::string in = Put("in.wav", input);
  std::string image = Put("good.bin", flash::testing::ReferenceImage(input));
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"--version"}, {"--info", in}, {"--verify", image, in}};
  struct Case {
    Stdout to;
    std::set<std::string> reasons;
  } cases[] = {
      {Stdout::kClosed, {flash::WindowsError(ERROR_INVALID_HANDLE).message()}},
      {Stdout::kBrokenPipe,
       {flash::WindowsError(ERROR_NO_DATA).message(),
        flash::WindowsError(ERROR_BROKEN_PIPE).message()}},
  };
  const std::string prefix = "wav2flash: cannot write standard output: ";
  for (const Case& c : cases) {
    for (const auto& args : commands) {
      // --verify that cannot say so cannot tell.
      Result r = RunWav2flash(args, "", c.to);
      EXPECT_EQ(r.status, args[0] == "--verify" ? 2 : 1) << args[0];
      ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
      ASSERT_EQ(r.err.back(), '\n');
      EXPECT_EQ(c.reasons.count(r.err.substr(prefix.size(),
                                             r.err.size() - prefix.size() - 1)),
                1u)
          << r.err;
    }
  }
  // A conversion writes nothing there and needs none.
  Result r = RunWav2flash({in, Path("out.bin")}, "", Stdout::kClosed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(flash::testing::Difference(Get("out.bin"),
                                       flash::testing::ReferenceImage(input)),
            "");
}

}  // namespace
