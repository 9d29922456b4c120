/*
 * Runs the program through Process and gathers its exit status and output into a Result. The
 * overload taking a Run forwards to the other once it has ruled out what is supported on POSIX
 * only. Whatever cannot be run is recorded as a test failure, with a default Result returned.
 */
#include <gtest/gtest.h>

#include "cli/testing/wav2flash.h"
#include "convert/testing/windows_process.h"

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
    // ADD_FAILURE does not leave the function, so the return is what keeps the process from
    // starting.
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
  // Tests whether bytes were given, not how many: an empty input is refused too.
  if (run.stdin_bytes || !run.stdin_file.empty()) {
    ADD_FAILURE() << "standard input is given to wav2flash on POSIX only";
    return {};
  }
  return RunWav2flash(std::move(args), run.cwd, run.to);
}

}  // namespace wav2flash::testing
