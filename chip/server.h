// wav2flash-chip's side of the protocol (protocol.h): it answers what
// wav2flash asks, one request after another, until wav2flash closes the
// program's standard input. The platform's entry (main_posix.cc) gives it
// its two streams and tells it of an interrupt.
#ifndef WZC_CHIP_SERVER_H_
#define WZC_CHIP_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace chip {

struct Streams {
  // Reads up to buffer.size() bytes of the requests: 0 at their end (or on
  // a failure, which ends the program all the same).
  std::function<std::size_t(std::span<std::uint8_t> buffer)> read;
  // Writes all of `bytes` of the answers; false when they cannot be (the
  // reader has gone).
  std::function<bool(std::span<const std::uint8_t> bytes)> write;
  // Whether the program has been interrupted: reading and writing then stop
  // before the next region.
  std::function<bool()> interrupted;
};

// Answers the requests until they end: 0 then, 1 when the requests break
// the protocol or the answers cannot be written, 3 when wav2flash speaks
// another version of it (after the program's Hello has told its own).
int Serve(const Streams& streams);

}  // namespace chip

#endif  // WZC_CHIP_SERVER_H_
