// The conversion's core on bytes in memory: the PWM period of a sample value
// and any stretch of the image that an input produces. Needs no file, so
// tests and fuzzers can drive it directly.
#ifndef WZC_CONVERT_RENDER_H_
#define WZC_CONVERT_RENDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/flash_image.h"

namespace flash {

using PwmPeriod = std::array<std::uint8_t, kBytesPerPeriod>;

// The 32 bytes of the PWM period of sample value `v`: v one-bits from the
// most significant bit of byte 0 on, then zero-bits.
PwmPeriod MakePwmPeriod(std::uint8_t v);

// Sample i of an input whose first bytes are `input` (the header included):
// input byte kHeaderLength + i, or kFillValue where the input has run out.
std::uint8_t SampleAt(std::span<const std::uint8_t> input, std::size_t i);

// Fills `out` with image bytes [offset, offset + out.size()) of the image of
// `input`. Bytes of `input` past kInputBytesUsed are ignored.
// Requires offset + out.size() <= kImageSize.
void RenderImage(std::span<const std::uint8_t> input, std::size_t offset,
                 std::span<std::uint8_t> out);

// The whole image of `input`, kImageSize bytes.
std::vector<std::uint8_t> RenderImage(std::span<const std::uint8_t> input);

}  // namespace flash

#endif  // WZC_CONVERT_RENDER_H_
