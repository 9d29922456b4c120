// The inverse of the conversion, on bytes in memory: reads a flash image
// back into its samples, checking every PWM period on the way, so that an
// image read back from a chip with bit errors does not pass as good; and
// compares an image with the image of an input.
#ifndef WZC_CONVERT_DECODE_H_
#define WZC_CONVERT_DECODE_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "convert/flash_image.h"
#include "convert/render.h"

namespace flash {

// PWM periods in an image: 21,845 slots of six and two of the last sample.
inline constexpr std::size_t kPeriodCount = kImageSize / kBytesPerPeriod;
static_assert(kPeriodCount == 131072);

// A PWM period as read: its count of one-bits (256, which no sample has,
// taken as 255, the nearest) and whether it is exactly that value's period.
struct PeriodReading {
  std::uint8_t value = 0;
  bool well_formed = false;
};

// How the kBytesPerPeriod bytes at `p` read as a period. Inline: it is
// called for every slot of an image that is decoded or checked.
inline PeriodReading ReadPeriod(const std::uint8_t* p) {
  // The one-bits of the period as four 64-bit words: no loop over bytes.
  static_assert(kBytesPerPeriod == 4 * sizeof(std::uint64_t));
  std::uint64_t w[4];
  std::memcpy(w, p, sizeof w);
  unsigned ones = static_cast<unsigned>(std::popcount(w[0]) + std::popcount(w[1]) +
                                        std::popcount(w[2]) + std::popcount(w[3]));
  // 256 one-bits is no sample's period; 255 is the nearest.
  std::uint8_t v = static_cast<std::uint8_t>(ones > 255 ? 255 : ones);
  bool exact = ones <= 255 &&
               std::memcmp(p, MakePwmPeriod(v).data(), kBytesPerPeriod) == 0;
  return {v, exact};
}

// What the periods of one slot, the copies of one sample, decode to.
struct DecodedSlot {
  // The value most of the well-formed periods agree on (the earliest of the
  // top values on a tie); with no well-formed period, the most common value
  // read (the earliest on a tie).
  std::uint8_t value = 0;
  // Periods that are not exactly the period of `value`: not a run of
  // one-bits followed by zero-bits only, or a copy that differs from the
  // others.
  std::size_t faulty_periods = 0;
  // With faulty_periods > 0: the offset in the slot of the first byte that
  // is wrong, the first byte of the first period that differs from the
  // period of `value`; 0 when tied.
  std::size_t first_fault = 0;
  // Two or more values have the most well-formed copies, as when the two
  // copies of the last sample read two values: nothing tells which copies
  // are damaged, so `value` is only the earliest of them, and first_fault
  // is the slot's first byte rather than a byte known to be wrong.
  bool tied = false;
  // How each period reads, periods[0 .. period_count).
  std::size_t period_count = 0;
  std::array<PeriodReading, kPeriodsPerSlot> periods{};
};

// Decodes one slot: `periods` holds 1 to kPeriodsPerSlot whole PWM periods
// (throws std::invalid_argument for any other size).
DecodedSlot DecodeSlot(std::span<const std::uint8_t> periods);

struct DecodedImage {
  // kSampleCount values, sample i decoded from the periods of slot i.
  std::vector<std::uint8_t> samples;
  // The faulty periods of all slots.
  std::size_t faulty_periods = 0;
  // With faulty_periods > 0: the image offset of the first fault, in the
  // first slot that has one; its sample is first_fault / kBytesPerSlot.
  // The first byte that is wrong, unless that slot's vote tied: then it is
  // the slot's first byte, and first_faulty_slot tells what each copy reads.
  std::size_t first_fault = 0;
  // With faulty_periods > 0: the decoding of the slot of the first fault.
  DecodedSlot first_faulty_slot;
  // The periods that are a run of one-bits and then zero-bits, whatever
  // value they read (PeriodReading::well_formed), of all kPeriodCount.
  std::size_t well_formed_periods = 0;
};

// Decodes an image of exactly kImageSize bytes (throws std::invalid_argument
// for any other size) slot by slot with DecodeSlot(): 21,845 slots of six
// periods and the two periods of the last sample. An image that decodes
// without a fault is exactly RenderImage() of its samples behind a 44-byte
// header.
DecodedImage DecodeImage(std::span<const std::uint8_t> image);

// Whether the bytes of an image's size decoded as `decoded` are an image
// read back, damaged or not: more than half of its periods are well formed.
// A chip read back with bit errors keeps nearly all of them (and bytes of
// zeros are the image of silence at 0); the bytes of a recording, of
// compressed data or of an erased chip (all 0xFF, 256 one-bits a period)
// have almost none.
inline bool IsMostlyWellFormed(const DecodedImage& decoded) {
  return 2 * decoded.well_formed_periods > kPeriodCount;
}

// Whether every byte of `bytes` is 0xFF, as a flash chip reads once it is
// erased and before anything is written to it.
bool IsErased(std::span<const std::uint8_t> bytes);

// What is wrong with an image that decoded with faulty_periods > 0, to
// follow the image's name in a message. Where the first faulty slot's vote
// has a winner, the byte and sample of the first fault:
//   "has 2 faulty PWM periods, the first at byte 1,439 (0x59F), sample 7"
// Where it tied, no byte is known to be the wrong one; it tells what each
// copy reads instead, the malformed ones (no run of one-bits then zero-bits)
// as such:
//   "has 1 faulty PWM period, the first in sample 21,845, whose copies from
//    byte 4,194,240 (0x3FFFC0) disagree with no majority: copy 1 reads 17;
//    copy 2 reads 145"
std::string DescribeFaults(const DecodedImage& decoded);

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
