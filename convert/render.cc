#include "convert/render.h"

#include <cassert>
#include <cstring>

namespace flash {
namespace {

// Every period, indexed by sample value, built once: the image is then only
// copies of 32-byte rows of this table.
struct PeriodTable {
  std::array<PwmPeriod, 256> rows;
  constexpr PeriodTable() : rows() {
    for (std::size_t v = 0; v < 256; ++v) {
      for (std::size_t j = 0; j < kBytesPerPeriod; ++j) {
        std::size_t ones = v > 8 * j ? v - 8 * j : 0;
        if (ones > 8) ones = 8;
        rows[v][j] = static_cast<std::uint8_t>((0xFF00u >> ones) & 0xFFu);
      }
    }
  }
};

constexpr PeriodTable kPeriods;

}  // namespace

PwmPeriod MakePwmPeriod(std::uint8_t v) { return kPeriods.rows[v]; }

std::uint8_t SampleAt(std::span<const std::uint8_t> input, std::size_t i) {
  std::size_t at = kHeaderLength + i;
  return at < input.size() ? input[at] : kFillValue;
}

void RenderImage(std::span<const std::uint8_t> input, std::size_t offset,
                 std::span<std::uint8_t> out) {
  assert(offset <= kImageSize && out.size() <= kImageSize - offset);
  std::uint8_t* dst = out.data();
  std::size_t left = out.size();
  std::size_t sample = offset / kBytesPerSlot;
  std::size_t in_period = offset % kBytesPerPeriod;
  std::size_t periods_left =
      kPeriodsPerSlot - (offset % kBytesPerSlot) / kBytesPerPeriod;
  while (left > 0) {
    const std::uint8_t* row = kPeriods.rows[SampleAt(input, sample)].data();
    for (; periods_left > 0 && left > 0; --periods_left) {
      std::size_t n = kBytesPerPeriod - in_period;
      if (n > left) n = left;
      std::memcpy(dst, row + in_period, n);
      dst += n;
      left -= n;
      in_period = 0;
    }
    ++sample;
    periods_left = kPeriodsPerSlot;
  }
}

std::vector<std::uint8_t> RenderImage(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> image(kImageSize);
  RenderImage(input, 0, image);
  return image;
}

}  // namespace flash
