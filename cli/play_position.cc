/*
 * Counts samples in whole tenths of a second; the progress callback compares the new text with the
 * last to decide whether to write.
 */
#include "cli/play_position.h"

#include "cli/console.h"

namespace wav2flash {

std::string Tenths(std::size_t samples, std::uint32_t rate) {
  // 21,600 samples at 8,000 Hz give 27, so "2.7"; `rate` must not be zero.
  const std::uint64_t tenths = std::uint64_t{samples} * 10 / rate;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

int PlayPosition::Progress(void* context, std::size_t played) {
  PlayPosition& p = *static_cast<PlayPosition*>(context);
  if (p.shown) {
    const std::string now = Tenths(played, p.rate) + " / " + p.length + " s";
    if (now != p.last) WriteStandardError("\r" + now);
    p.last = now;
  }
  return Interrupted() ? 1 : 0;
}

}  // namespace wav2flash
