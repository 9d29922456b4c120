// Images for chips larger than one image: the image, then silence (the PWM
// period of 128) in the same layout up to the chip's size, so that a
// programmer that wants a file of the chip's size takes it.
//
//   offset 0 .. 4,194,303           the image
//   offset 4,194,304 .. size - 1    FF x 16, 00 x 16, repeated
//
// Image and padding meet at a period boundary (4,194,304 = 131,072 x 32).
#ifndef WZC_CONVERT_CHIP_IMAGE_H_
#define WZC_CONVERT_CHIP_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/flash_image.h"

namespace flash {

static_assert(kImageSize % kBytesPerPeriod == 0);

// The largest chip an image is padded for, and read back from: 1 GiB.
inline constexpr std::uint64_t kLargestChip = std::uint64_t{1} << 30;

// A size an image can be padded to: a multiple of kImageSize (itself
// included) up to kLargestChip.
inline constexpr bool IsChipSize(std::uint64_t size) {
  return size >= kImageSize && size % kImageSize == 0 && size <= kLargestChip;
}

// Fills `out` with bytes [offset, offset + out.size()) of the chip image of
// `input` (the input file's first bytes, as RenderImage takes them).
// Requires the bytes to lie within the largest chip.
void RenderChipImage(std::span<const std::uint8_t> input, std::uint64_t offset,
                     std::span<std::uint8_t> out);

struct PaddingCheck {
  std::uint64_t differing_bytes = 0;
  std::uint64_t faulty_periods = 0;
  std::uint64_t first = 0;  // chip offset of the first differing byte
};

// Compares `bytes`, found at chip offset `offset` (at or past kImageSize),
// with the padding that belongs there, and adds what differs to `check`.
// Requires offset and bytes.size() to be whole periods.
void CheckPadding(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                  PaddingCheck* check);

}  // namespace flash

#endif  // WZC_CONVERT_CHIP_IMAGE_H_
