// What wav2flash and wav2flash-chip say to each other through the two pipes
// between them: wav2flash asks, on the program's standard input, and the
// program answers on its standard output. Standard library only, so that
// both sides include it; the bytes go through whatever each side reads and
// writes with.
//
// Every message is a frame: its type (one byte), the length of its payload
// (four bytes, little-endian) and the payload. Numbers in a payload are
// little-endian, a text or a stretch of bytes is its length (four bytes)
// and its bytes.
//
//   wav2flash                         wav2flash-chip
//   Hello {version}            ->
//                              <-     Hello {version}   (then it ends, if
//                                                        the versions differ)
//   Probe {programmer, chip}   ->
//                              <-     Log ...           (any time, before an
//                                                        answer)
//                              <-     Probed {...}
//   Read {offset, length}      ->
//                              <-     Region {offset, bytes}   each region
//                              <-     Done {...}
//   Write {image, reference}   ->
//                              <-     Written {offset, length, changed}
//                                                              each region
//                              <-     Done {...}
//
// Reading and writing go a region (kRegionSize, or less at the end) at a
// time, and stop between two regions, never inside one, once the program
// has been interrupted (SIGINT): Done then says how far it got. wav2flash
// closes the program's standard input when it is done, and the program then
// shuts the programmer down and ends.
#ifndef WZC_CHIP_PROTOCOL_H_
#define WZC_CHIP_PROTOCOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace chip {

// Raised by both sides' versions of this file when what they say changes.
inline constexpr std::uint32_t kProtocolVersion = 1;

// What is read or written of the chip between two looks at an interrupt
// and two reports of progress.
inline constexpr std::uint64_t kRegionSize = 64 * 1024;

// The largest chip that goes through here (flashrom knows none larger), and
// the largest payload taken: a Write for that chip, two copies of it and
// their lengths. Anything longer is no frame of ours.
inline constexpr std::uint64_t kLargestChip = 256u << 20;
inline constexpr std::uint32_t kLargestPayload = 2 * kLargestChip + 64;

// The bytes before a frame's payload.
inline constexpr std::size_t kHeaderSize = 5;

enum class Type : std::uint8_t {
  kHello = 1,
  kProbe = 2,
  kProbed = 3,
  kRead = 4,
  kRegion = 5,
  kWrite = 6,
  kWritten = 7,
  kDone = 8,
  kLog = 9,
};

// A frame that cannot be read: what() says what is wrong with it.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Header {
  Type type;
  std::uint32_t length;  // of the payload
};

// The start of the frame of `type` whose payload has `length` bytes (at
// most kLargestPayload); the payload follows it as it is.
std::array<std::uint8_t, kHeaderSize> EncodeHeader(Type type, std::size_t length);
// Reads the kHeaderSize bytes of a frame's start. Throws ProtocolError for
// a type that is none of ours or a length past kLargestPayload.
Header DecodeHeader(std::span<const std::uint8_t> bytes);

struct Hello {
  std::uint32_t version = kProtocolVersion;
};

// Finds the programmer and the chip on it: flashrom's programmer syntax
// ("ch341a_spi", "linux_spi:dev=/dev/spidev0.0"), and the chip's name as
// flashrom names it, or "" for whichever answers.
struct Probe {
  std::string programmer;
  std::string chip;
};

// Which ranges of the chip its status register protects, and whether the
// register itself is locked, as flashrom reads them.
struct Protection {
  bool known = false;  // flashrom could read them for this chip
  // flashrom's mode (flashrom_wp_mode): 0 disabled, 1 hardware (the
  // register is locked while the WP pin is active), 2 until power is cycled,
  // 3 for good.
  std::uint8_t mode = 0;
  std::uint64_t start = 0;
  std::uint64_t length = 0;  // 0: nothing is protected
};

struct Probed {
  enum class Outcome : std::uint8_t {
    kFound = 0,
    kNoProgrammer = 1,  // the programmer could not be started
    kNoChip = 2,        // no chip answered
    kSeveralChips = 3,  // several definitions match what answered
    kFailed = 4,        // anything else
    kUnknownName = 5,   // flashrom knows no chip of the name asked for
    kUnknownProgrammer = 6,  // nor a programmer of the name given
  };
  Outcome outcome = Outcome::kFound;
  std::string programmer;  // flashrom's name of it: "dummy", "ch341a_spi"
  // kFound: the chip.
  std::string vendor;
  std::string name;
  std::uint64_t size = 0;
  Protection protection;
  // kSeveralChips: the names of the definitions that match (flashrom tells
  // them only in its messages); kUnknownProgrammer: the programmers that
  // flashrom has.
  std::vector<std::string> candidates;
};

// Reads [offset, offset + length) of the chip, a region at a time.
struct Read {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Region {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// Writes `image` over the chip, whose contents are `reference` (both of
// the chip's size): the regions where they differ, and in each only the
// blocks that change.
struct Write {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> reference;
};

// A region of a Write gone by: written (changed), or left as it was because
// it held the image already.
struct Written {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool changed = false;
};

struct Done {
  enum class Outcome : std::uint8_t {
    kDone = 0,     // the whole request
    kStopped = 1,  // interrupted: everything before `reached` is done
    kFailed = 2,   // flashrom failed on the region at `reached`
  };
  Outcome outcome = Outcome::kDone;
  std::uint64_t reached = 0;
  // kFailed: what flashrom's call returned (flashrom_image_read's or
  // flashrom_image_write's codes).
  std::int32_t code = 0;
};

// A line of flashrom's own messages, with flashrom's level of it
// (flashrom_log_level: 0 error, 1 warning, 2 info, 3 and up debug).
struct Log {
  std::uint8_t level = 0;
  std::string text;
};

// Each message's payload, and back. Decode throws ProtocolError when the
// payload is cut short, has bytes past its end, or holds a value that the
// message cannot have.
std::vector<std::uint8_t> Encode(const Hello& m);
std::vector<std::uint8_t> Encode(const Probe& m);
std::vector<std::uint8_t> Encode(const Probed& m);
std::vector<std::uint8_t> Encode(const Read& m);
// A Region's payload straight from the bytes read, without a copy of them
// in a Region first.
std::vector<std::uint8_t> EncodeRegion(std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> Encode(const Region& m);
std::vector<std::uint8_t> Encode(const Write& m);
std::vector<std::uint8_t> Encode(const Written& m);
std::vector<std::uint8_t> Encode(const Done& m);
std::vector<std::uint8_t> Encode(const Log& m);

Hello DecodeHello(std::span<const std::uint8_t> payload);
Probe DecodeProbe(std::span<const std::uint8_t> payload);
Probed DecodeProbed(std::span<const std::uint8_t> payload);
Read DecodeRead(std::span<const std::uint8_t> payload);
Region DecodeRegion(std::span<const std::uint8_t> payload);
Write DecodeWrite(std::span<const std::uint8_t> payload);
Written DecodeWritten(std::span<const std::uint8_t> payload);
Done DecodeDone(std::span<const std::uint8_t> payload);
Log DecodeLog(std::span<const std::uint8_t> payload);

}  // namespace chip

#endif  // WZC_CHIP_PROTOCOL_H_
