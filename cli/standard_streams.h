// wav2flash's standard streams: every write to standard output is checked,
// '-' names standard input or output in place of a file, and failures are
// told on standard error.
#ifndef WZC_CLI_STANDARD_STREAMS_H_
#define WZC_CLI_STANDARD_STREAMS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "convert/file_system.h"

namespace wav2flash {

// The file name that stands for standard input or standard output.
inline const std::string kStandardStream = "-";

// Prints "wav2flash: <why>" on standard error and returns `status`.
int Fail(const std::string& why, int status = 1);

// A command line that is wrong: prints "wav2flash: <why>" and the line that
// points to --help on standard error, and returns 2.
int UsageError(const std::string& why);

// Writes `text` to standard output and flushes it: 0, or 1 after saying why
// it could not be written (a full disk, a closed pipe, no standard output).
int Print(const std::string& text);

// Writes `bytes` to standard output and flushes them. Throws
// std::runtime_error "cannot write standard output: <reason>".
void WriteStandardOutput(std::span<const std::uint8_t> bytes);

// Writes `bytes` whole to the descriptor `fd`, which the caller opened as
// `name`. Throws std::runtime_error "cannot write '<name>': <reason>"; a
// descriptor that is not open (or was a closed standard stream) is "Bad
// file descriptor".
void WriteDescriptor(int fd, const std::string& name,
                     std::span<const std::uint8_t> bytes);

// Standard output is a terminal, where binary data does not belong; on
// Windows, a console (NUL is none).
bool StandardOutputIsTerminal();
// Standard input is a terminal or, on Windows, a console.
bool StandardInputIsTerminal();
// Standard error is a terminal or, on Windows, a console.
bool StandardErrorIsTerminal();
// Whether any descriptor is a terminal (on POSIX).
bool IsTerminal(int fd);

// Notes that the standard stream `fd` (0 to 2) was closed when the program
// started (the entry then gives it /dev/null); and asks.
void NoteClosedAtStart(int fd);
bool ClosedAtStart(int fd);

// Throws std::runtime_error when standard input is no INPUT: a terminal
// ("standard input is a terminal: nothing is read from there; redirect it
// from a file or a pipe"; on Windows a console), or closed when the program
// started.
void CheckStandardInput();

// Standard input as a stream, after CheckStandardInput: its length is known
// when it is a regular file (what is left of it from where it stands).
std::unique_ptr<flash::InputStream> StandardInput();

// Standard input read from its start once more, after its first bytes
// (`head`) were read from it, for --verify: a file is sought back; a pipe
// is put behind a pipe of its own, which a thread feeds with `head` and
// then with the rest of standard input. The thread is left to end with the
// program (it may wait for more input that is not needed). `fd` is
// standard input but in the tests.
class ReplayedStandardInput {
 public:
  // Throws flash::ConvertError "cannot read '<name>': <reason>" when no pipe
  // can be put behind it; standard input is then as it was, and no
  // descriptor of it is left open.
  ReplayedStandardInput(std::span<const std::uint8_t> head, const std::string& name,
                        int fd = 0);

  // Throws flash::ConvertError "cannot read '<name>': <reason>" when reading
  // the rest of standard input has failed by now.
  void ThrowIfRestFailed() const;

 private:
  std::string name_;
  // The error of reading the rest, 0 for none: the thread's.
  std::shared_ptr<std::atomic<int>> failure_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace wav2flash

#endif  // WZC_CLI_STANDARD_STREAMS_H_
