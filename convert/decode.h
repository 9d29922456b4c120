// The inverse of the conversion, on bytes in memory: reads a flash image
// back into its samples, checking every PWM period on the way, so that an
// image read back from a chip with bit errors does not pass as good; and
// compares an image with the image of an input.
#ifndef WZC_CONVERT_DECODE_H_
#define WZC_CONVERT_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/flash_image.h"

namespace flash {

// PWM periods in an image: 21,845 slots of six and two of the last sample.
inline constexpr std::size_t kPeriodCount = kImageSize / kBytesPerPeriod;
static_assert(kPeriodCount == 131072);

struct DecodedImage {
  // kSampleCount values, sample i decoded from the periods of slot i.
  std::vector<std::uint8_t> samples;
  // Periods that are not exactly the period of their sample's decoded
  // value: not a run of one-bits followed by zero-bits only, or a copy that
  // differs from the others of its slot.
  std::size_t faulty_periods = 0;
  // With faulty_periods > 0: the image offset of the first byte that is
  // wrong, the first byte of the first faulty period that differs from the
  // decoded value's period. Its sample is first_fault / kBytesPerSlot.
  std::size_t first_fault = 0;
};

// Decodes an image of exactly kImageSize bytes (throws std::invalid_argument
// for any other size). The value of a slot is the one most of its
// well-formed periods agree on (the earliest on a tie); a slot with no
// well-formed period takes the most common count of one-bits, at most 255.
// An image that decodes without a fault is exactly RenderImage() of its
// samples behind a 44-byte header.
DecodedImage DecodeImage(std::span<const std::uint8_t> image);

struct ImageDifference {
  std::size_t differing_bytes = 0;
  std::size_t first = 0;  // offset of the first, when differing_bytes > 0
};

// How `image` (kImageSize bytes, else std::invalid_argument) differs from
// the image of `input`, the input file's first bytes.
ImageDifference CompareWithImageOf(std::span<const std::uint8_t> image,
                                   std::span<const std::uint8_t> input);

}  // namespace flash

#endif  // WZC_CONVERT_DECODE_H_
