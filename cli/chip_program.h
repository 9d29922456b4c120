// wav2flash-chip, the program that reads and writes a chip through
// libflashrom, started by the chip commands when they need it and spoken to
// through two pipes (chip/protocol.h). Only it links libflashrom, which is
// under the GNU GPL; wav2flash and its module never load it. It is found
// where it is installed relative to this program, under the rules for what
// may be loaded (installed_file.h), and started through the descriptor that
// was checked (chip_channel_linux.cc); the plain conversion and the
// commands that do not read or write a chip never start it.
#ifndef WZC_CLI_CHIP_PROGRAM_H_
#define WZC_CLI_CHIP_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chip/protocol.h"

namespace wav2flash {

// The chip program cannot be started or stopped answering: what() names
// its file and the option that needs it. Not a std::runtime_error, which
// --verify takes for a recording that it cannot read.
class ChipProgramError : public std::exception {
 public:
  explicit ChipProgramError(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// The two pipes to the running program, one implementation per platform.
class ChipChannel {
 public:
  virtual ~ChipChannel() = default;
  // The program's path, for messages.
  virtual const std::string& path() const = 0;
  // Writes all of `bytes` to the program's standard input; false when it
  // has gone.
  virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
  // Reads up to buffer.size() bytes of its standard output: 0 when it has
  // ended. An interrupt (Ctrl-C) on the way is passed on to the program,
  // which stops between two regions and says so, and the read goes on.
  virtual std::size_t Receive(std::span<std::uint8_t> buffer) = 0;
  // Closes its standard input and waits for it to end: its exit status, or
  // 128 and the signal's number.
  virtual int Close() = 0;
};

// What the platform gives to check when a programmer cannot be started:
// its device `device`, as the programmer's dev= parameter names it
// ("/dev/ttyUSB0", "COM3"), or, where that is "", a programmer on USB.
// Implemented with the channel (chip_channel_linux.cc, _windows.cc).
std::string AdviceOnDevice(const std::string& device);

// The local time of `t`, as the name of a backup gives it.
std::tm LocalTime(std::time_t t);

// Starts wav2flash-chip for the option `flag` ("--write-chip"). Throws
// ChipProgramError "cannot start the chip program '<path>' that
// '--write-chip' needs: <reason>".
std::unique_ptr<ChipChannel> StartChipProgram(const std::string& flag);

// The program once it has answered wav2flash's Hello: its requests, each
// waiting for the answer, and flashrom's messages that come with them.
// Throws ChipProgramError when the program breaks off or answers what it
// must not: "the chip program '<path>' that '--write-chip' needs ended
// before it answered (status 1)".
class ChipProgram {
 public:
  // Starts it (StartChipProgram) and shakes hands: "the chip program
  // '<path>' that '--write-chip' needs speaks version 2 of its protocol,
  // not 1 as this wav2flash does: install the two together".
  explicit ChipProgram(const std::string& flag);
  // For a channel of the caller's: the tests'.
  ChipProgram(std::unique_ptr<ChipChannel> channel, const std::string& flag);
  // Ends the program, if Finish() has not.
  ~ChipProgram();
  ChipProgram(const ChipProgram&) = delete;
  ChipProgram& operator=(const ChipProgram&) = delete;

  chip::Probed Probe(const std::string& programmer, const std::string& name);
  // Reads [offset, offset + length): `region` takes each region as it
  // comes.
  chip::Done Read(std::uint64_t offset, std::uint64_t length,
                  const std::function<void(const chip::Region&)>& region);
  // Writes `image` over the chip that holds `reference`: `written` takes
  // each region as it goes by.
  chip::Done Write(std::vector<std::uint8_t> image, std::vector<std::uint8_t> reference,
                   const std::function<void(const chip::Written&)>& written);

  // flashrom's lines that came since the last call, in their order.
  std::vector<chip::Log> TakeMessages();

  // Closes the program's input and waits for it to end: the programmer is
  // shut down then (the dummy programmer writes its image file). Its exit
  // status.
  int Finish();

 private:
  struct Frame {
    chip::Type type;
    std::vector<std::uint8_t> payload;
  };
  void Send(chip::Type type, std::span<const std::uint8_t> payload);
  // The next frame that is not a Log; Logs on the way are kept.
  Frame Next();
  [[noreturn]] void BrokeOff(const std::string& why);

  std::unique_ptr<ChipChannel> channel_;
  std::string named_;  // "the chip program '<path>' that '--write-chip' needs"
  std::vector<chip::Log> messages_;
  bool finished_ = false;
};

}  // namespace wav2flash

#endif  // WZC_CLI_CHIP_PROGRAM_H_
