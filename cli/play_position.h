// What --play shows while it plays: on a terminal the position, as
// "0.8 / 2.7 s", rewritten in place on standard error; nothing elsewhere.
#ifndef WZC_CLI_PLAY_POSITION_H_
#define WZC_CLI_PLAY_POSITION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace wav2flash {

// Tenths of a second of `samples` at `rate`, as "2.7": cut, not rounded,
// so that the position reaches the length only at the end.
std::string Tenths(std::size_t samples, std::uint32_t rate);

struct PlayPosition {
  bool shown = false;
  std::uint32_t rate = 0;
  std::string length;  // "2.7"
  std::string last;    // the position last shown

  // The progress of the module's WzcPlayRequest, with the PlayPosition as its
  // context: shows the position where it has changed, and stops the play
  // (nonzero) once Ctrl-C was pressed.
  static int Progress(void* context, std::size_t played);
};

}  // namespace wav2flash

#endif  // WZC_CLI_PLAY_POSITION_H_
