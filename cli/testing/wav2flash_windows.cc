/*
 * Runs wav2flash.exe through the tests' Process helper and turns what that gives into a Result. A
 * request that this platform's version does not serve fails the test and returns the default
 * Result, status -1, with no program started. RunWithInputHeldBack runs the program on a second
 * thread and serves its input from a named pipe on the calling one; `ended` tells the program's
 * connection from the one that merely ends the wait.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "cli/testing/wav2flash.h"
#include "convert/testing/windows_process.h"
#include "convert/windows_text.h"

namespace wav2flash::testing {

Result RunWav2flash(std::vector<std::string> args, const std::string& cwd,
                    Stdout to) {
  using flash::testing::Process;
  args.insert(args.begin(),
              flash::testing::ProgramBesideThisOne("wav2flash.exe"));
  Process::Options options;
  options.cwd = cwd;
  switch (to) {
    case Stdout::kPipe: options.out = Process::Output::kPipe; break;
    case Stdout::kClosed: options.out = Process::Output::kNone; break;
    case Stdout::kBrokenPipe: options.out = Process::Output::kBrokenPipe; break;
    case Stdout::kFull:
      ADD_FAILURE() << "Windows has no full device";
      return {};
    case Stdout::kTerminal:
      ADD_FAILURE() << "no pseudo-terminal on Windows";
      return {};
  }
  Process process(args, options);
  if (!process.error().empty()) {
    ADD_FAILURE() << process.error();
    return {};
  }
  Result r;
  r.status = process.Wait();
  r.out = process.out();
  r.err = process.err();
  return r;
}

Result RunWav2flash(std::vector<std::string> args, const Run& run) {
  if (!run.program.empty()) {
    ADD_FAILURE() << "another copy of wav2flash is run on POSIX only";
    return {};
  }
  if (run.stdin_bytes || !run.stdin_file.empty()) {
    ADD_FAILURE() << "standard input is given to wav2flash on POSIX only";
    return {};
  }
  return RunWav2flash(std::move(args), run.cwd, run.to);
}

Result RunWithInputHeldBack(std::vector<std::string> args,
                            const std::vector<std::uint8_t>& input,
                            const std::function<void()>& meanwhile) {
  std::random_device seed;
  const std::wstring name = L"\\\\.\\pipe\\wzc-held-" +
                            std::to_wstring(seed()) + L"-" +
                            std::to_wstring(seed());
  for (std::string& a : args) {
    if (a == "{held}") a = flash::Utf8FromWide(name);
  }
  // Made before the thread starts, so that the name exists when the program opens it; the single
  // instance leaves no room for a second client.
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                 1 << 16, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no named pipe " << flash::Utf8FromWide(name);
    return {};
  }
  Result r;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    r = RunWav2flash(args);
    // Set before the connection below, so that the waiting side, woken by it, finds `ended` true
    // and skips `meanwhile`.
    ended = true;
    // Ends the wait below for a program that never opened its input: a
    // connection of this program's own, which is then given nothing.
    HANDLE none = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
  });
  // A client that connects between CreateNamedPipeW and this call makes it return zero with
  // ERROR_PIPE_CONNECTED, which counts as connected too.
  const bool connected =
      ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  if (connected && !ended) {
    meanwhile();
    DWORD wrote = 0;
    WriteFile(pipe, input.data(), static_cast<DWORD>(input.size()), &wrote,
              nullptr);
  }
  // Ends the program's input, so it has to come before the join, which waits for the program;
  // bytes already written can still be read.
  CloseHandle(pipe);
  run.join();
  return r;
}

}  // namespace wav2flash::testing
