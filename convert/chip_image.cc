/*
 * Renders a byte range of an image padded with silence, and checks bytes read back from that
 * padding. Neither function keeps state, so callers can work in pieces; fault counts build up in
 * the caller's PaddingCheck.
 */
#include "convert/chip_image.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "convert/render.h"

namespace flash {

void RenderChipImage(std::span<const std::uint8_t> input, std::uint64_t offset,
                     std::span<std::uint8_t> out) {
  assert(offset <= kLargestChip && out.size() <= kLargestChip - offset);
  std::size_t done = 0;
  // A range may straddle the boundary: 40 bytes at 4,194,300 take 4 from RenderImage and 36 from
  // the loop below.
  if (offset < kImageSize) {
    done = static_cast<std::size_t>(
        std::min<std::uint64_t>(out.size(), kImageSize - offset));
    RenderImage(input, static_cast<std::size_t>(offset), out.first(done));
  }
  const PwmPeriod silence = MakePwmPeriod(kFillValue);
  for (std::uint64_t at = offset + done; done < out.size();) {
    // Nonzero only on the first pass, when the range starts inside a padding period; later passes
    // start at a period boundary.
    const std::size_t in_period = static_cast<std::size_t>(at % kBytesPerPeriod);
    const std::size_t n = std::min(kBytesPerPeriod - in_period, out.size() - done);
    std::memcpy(out.data() + done, silence.data() + in_period, n);
    done += n;
    at += n;
  }
}

void CheckPadding(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                  PaddingCheck* check) {
  assert(offset >= kImageSize && offset % kBytesPerPeriod == 0 &&
         bytes.size() % kBytesPerPeriod == 0);
  const PwmPeriod silence = MakePwmPeriod(kFillValue);
  for (std::size_t p = 0; p < bytes.size(); p += kBytesPerPeriod) {
    const std::uint8_t* got = bytes.data() + p;
    if (std::memcmp(got, silence.data(), kBytesPerPeriod) == 0) continue;
    ++check->faulty_periods;
    for (std::size_t j = 0; j < kBytesPerPeriod; ++j) {
      if (got[j] == silence[j]) continue;
      // Set once per PaddingCheck, so it is the lowest offset only when calls sharing one go in
      // ascending order.
      if (check->differing_bytes++ == 0) check->first = offset + p + j;
    }
  }
}

}  // namespace flash
