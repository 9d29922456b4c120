// Runs the built wav2flash as a process, for tests that check what a user
// sees: exit status, standard output and error. One implementation per
// platform (fork and exec, CreateProcessW).
#ifndef WZC_CLI_TESTING_WAV2FLASH_H_
#define WZC_CLI_TESTING_WAV2FLASH_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/testing/file.h"
#include "convert/testing/wav.h"

namespace wav2flash::testing {

struct Result {
  int status = -1;
  std::string out, err;
};

// Where the program's standard output goes.
enum class Stdout {
  kPipe,        // a pipe that the test reads
  kFull,        // /dev/full (POSIX only)
  kClosed,      // no standard output at all
  kBrokenPipe,  // a pipe that nobody reads any more
  kTerminal,    // a pseudo-terminal, drained (POSIX only)
};

// Runs wav2flash with `args` (UTF-8 on Windows) in the folder `cwd` (""
// for the test's own). A death by a signal shows as 128 + its number, as in
// the shell.
Result RunWav2flash(std::vector<std::string> args, const std::string& cwd = "",
                    Stdout to = Stdout::kPipe);

// The same with standard input given: these bytes through a pipe (fed
// until the program stops reading), or the file at `stdin_file`; without
// either, /dev/null (POSIX only). `program` runs another copy of wav2flash
// than the built one (POSIX only).
struct Run {
  std::string program;
  std::string cwd;
  Stdout to = Stdout::kPipe;
  std::optional<std::vector<std::uint8_t>> stdin_bytes;
  std::string stdin_file;
};
Result RunWav2flash(std::vector<std::string> args, const Run& run);

// Runs wav2flash with `args`, where the argument "{held}" names an input
// that the program opens as a file and that gives nothing until the test
// lets it: a FIFO on POSIX, a named pipe on Windows, in a folder of its
// own. Once the program has opened it, and so has judged its output
// already, `meanwhile` runs; then `input` is written to it and it is
// closed. A program that ends before it opens its input ends this too,
// without `meanwhile`.
Result RunWithInputHeldBack(std::vector<std::string> args,
                            const std::vector<std::uint8_t>& input,
                            const std::function<void()>& meanwhile);

#ifndef _WIN32
// wav2flash started with `args` (args[0] the program), its standard error
// a pseudo-terminal of the test's own, raw, so that what it writes arrives
// unchanged, its standard input and output /dev/null; with `own_group` in
// a process group of its own, as a shell starts a job, whose processes
// kill(-pid, SIGINT) reaches as a terminal's Ctrl-C does. POSIX only.
struct OnTerminal {
  int pid = -1;       // -1 when it could not be started
  int terminal = -1;  // the test's side of the terminal
};
OnTerminal StartOnTerminal(std::vector<std::string> args, bool own_group = false);

// What it wrote on the terminal until it ended (`seen`, if any, gets all
// read so far after each piece), its exit status as the shell tells it
// (128 and the signal's number for a death by a signal), and the terminal
// closed.
std::string FinishOnTerminal(OnTerminal& run, int* status,
                             const std::function<void(const std::string&)>& seen = {});
#endif

class Wav2flashTest : public flash::testing::FolderTest {
 protected:
  using Bytes = flash::testing::Bytes;
  // Writes `bytes` to the file `name` in the test's folder; returns its path.
  std::string Put(const std::string& name, const Bytes& bytes) {
    flash::testing::WriteFile(Path(name), bytes);
    return Path(name);
  }
  Bytes Get(const std::string& name) { return flash::testing::ReadFile(Path(name)); }
};

}  // namespace wav2flash::testing

#endif  // WZC_CLI_TESTING_WAV2FLASH_H_
