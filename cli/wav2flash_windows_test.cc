// wav2flash on Windows: names outside the ANSI code page as arguments, in
// what it prints, on a console and through a pipe, and in the output guard;
// an output held open by another program; NUL as the output; standard
// output that is missing or a broken pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cli/wav2flash_testing.h"
#include "convert/file_testing.h"
#include "convert/image_testing.h"
#include "convert/wav_testing.h"
#include "convert/windows_process_testing.h"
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

// A file that another program holds open, without sharing, cannot be read
// to tell what it is: it is not replaced.
TEST_F(Wav2flashTest, AnOutputHeldOpenIsNotReplaced) {
  const Bytes input = PlainWav(Ramp(100));
  const std::string in = Put("in.wav", input);
  const std::string out = Put("out.bin", flash::testing::ReferenceImage(input));
  HANDLE held = CreateFileW(flash::WideFromUtf8(out).c_str(), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Result r = RunWav2flash({in, out});
  CloseHandle(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: cannot read '" + out +
                       "' to tell whether it is an image: " +
                       flash::WindowsError(ERROR_SHARING_VIOLATION).message() +
                       "; it is not replaced without -f (--force)\n");
  EXPECT_EQ(Get("out.bin"), flash::testing::ReferenceImage(input));
}

TEST_F(Wav2flashTest, NulAsOutputIsWrittenAndLeavesNothing) {
  std::string in = Put("in.wav", PlainWav(Ramp(100)));
  for (const char* device : {"NUL", "nul"}) {
    Result r = RunWav2flash({in, device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Listing(), std::set<std::string>{"in.wav"});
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
