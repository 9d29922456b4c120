#include "convert/render.h"

#include <cassert>
#include <algorithm>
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

namespace {

// Any stretch of the image, byte by byte within each period.
void RenderPiece(std::span<const std::uint8_t> input, std::size_t offset,
                 std::uint8_t* dst, std::size_t size) {
  while (size > 0) {
    const std::uint8_t* row =
        kPeriods.rows[SampleAt(input, offset / kBytesPerSlot)].data();
    std::size_t in_period = offset % kBytesPerPeriod;
    std::size_t n = std::min(kBytesPerPeriod - in_period, size);
    std::memcpy(dst, row + in_period, n);
    dst += n;
    offset += n;
    size -= n;
  }
}

}  // namespace

void RenderImage(std::span<const std::uint8_t> input, std::size_t offset,
                 std::span<std::uint8_t> out) {
  assert(offset <= kImageSize && out.size() <= kImageSize - offset);
  std::uint8_t* dst = out.data();
  std::size_t end = offset + out.size();
  // Up to the first slot boundary, then whole slots with fixed-size copies,
  // then what is left of the last slot.
  std::size_t head = std::min(end, (offset + kBytesPerSlot - 1) /
                                       kBytesPerSlot * kBytesPerSlot);
  RenderPiece(input, offset, dst, head - offset);
  dst += head - offset;
  std::size_t sample = head / kBytesPerSlot;
  std::size_t last = end / kBytesPerSlot;
  for (; sample < last; ++sample) {
    const std::uint8_t* row = kPeriods.rows[SampleAt(input, sample)].data();
    for (std::size_t r = 0; r < kPeriodsPerSlot; ++r) {
      std::memcpy(dst, row, kBytesPerPeriod);
      dst += kBytesPerPeriod;
    }
  }
  std::size_t tail_start = std::max(head, last * kBytesPerSlot);
  RenderPiece(input, tail_start, dst, end - tail_start);
}

std::vector<std::uint8_t> RenderImage(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> image(kImageSize);
  RenderImage(input, 0, image);
  return image;
}

}  // namespace flash
