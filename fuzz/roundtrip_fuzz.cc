// Fuzzes the conversion and its inverse together, on the stretches of the
// image of any input where it changes character: its first slots, the slots
// around the input's last sample (where the fill value takes over; as the
// input's length varies, this stretch moves over the whole image), and its
// last slots, the cut one of two periods among them; and on slots at a place
// picked by a hash of the input's bytes, so that the runs sample every part
// of the image whatever their lengths. Each stretch is
// rendered at its offset in two pieces split at a byte that moves with the
// input's length, as the conversion renders the image in pieces that do not
// keep to slots. Properties: every byte is the one the layout defines, bit
// by bit, for the input's sample (its byte 44 + i, the fill value where it
// runs out), as the tests' reference (convert/testing/image.h) builds it;
// every slot decodes through DecodeSlot without a fault to that
// sample.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/render.h"
#include "fuzz/check.h"

namespace {

using flash::kBytesPerSlot;
using flash::kImageSize;
using flash::kSampleCount;

// Slots on each side of a point of interest.
constexpr std::size_t kAround = 4;

// Checks the slots [first, last) of the image of `input`.
void CheckSlots(std::span<const std::uint8_t> input, std::size_t first,
                std::size_t last) {
  static std::array<std::uint8_t, 2 * kAround * kBytesPerSlot> buffer;
  const std::size_t begin = first * kBytesPerSlot;
  const std::size_t end = std::min(last * kBytesPerSlot, kImageSize);
  const std::span<std::uint8_t> stretch(buffer.data(), end - begin);
  const std::size_t split = input.size() % (stretch.size() + 1);
  flash::RenderImage(input, begin, stretch.first(split));
  flash::RenderImage(input, begin + split, stretch.subspan(split));
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    FUZZ_CHECK(stretch[i] == flash::testing::ReferenceByte(input, begin + i));
  }
  for (std::size_t slot = first; slot < last; ++slot) {
    const std::size_t at = slot * kBytesPerSlot - begin;
    const std::size_t n = std::min(kBytesPerSlot, stretch.size() - at);
    const flash::DecodedSlot d = flash::DecodeSlot(stretch.subspan(at, n));
    FUZZ_CHECK(d.faulty_periods == 0 && !d.tied);
    FUZZ_CHECK(d.period_count == (slot + 1 < kSampleCount ? 6u : 2u));
    FUZZ_CHECK(d.value == flash::SampleAt(input, slot));
  }
}

// FNV-1a of the input's bytes.
std::uint32_t Hash(std::span<const std::uint8_t> input) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : input) h = (h ^ b) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // Samples the input holds, 0 to kSampleCount.
  const std::size_t held = std::min(
      kSampleCount, size > flash::kHeaderLength ? size - flash::kHeaderLength : 0);
  const std::size_t around = std::clamp(held, kAround, kSampleCount - kAround);
  CheckSlots(input, 0, kAround);
  CheckSlots(input, around - kAround, around + kAround);
  CheckSlots(input, kSampleCount - kAround, kSampleCount);
  const std::size_t picked =
      kAround + Hash(input) % (kSampleCount - 2 * kAround + 1);
  CheckSlots(input, picked - kAround, picked + kAround);
  return 0;
}
