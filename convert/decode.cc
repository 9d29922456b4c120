#include "convert/decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "convert/render.h"

namespace flash {
namespace {

void RequireImageSize(std::span<const std::uint8_t> image) {
  if (image.size() != kImageSize) {
    throw std::invalid_argument("an image has " + std::to_string(kImageSize) +
                                " bytes, not " + std::to_string(image.size()));
  }
}

// The value a period stands for, and whether it is exactly that value's
// period.
struct PeriodValue {
  std::uint8_t value;
  bool well_formed;
};

PeriodValue ReadPeriod(const std::uint8_t* p) {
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

// The value most of the chosen periods agree on, the earliest on a tie.
std::uint8_t Majority(const std::array<PeriodValue, kPeriodsPerSlot>& periods,
                      std::size_t count, bool well_formed_only) {
  std::size_t best_votes = 0;
  std::uint8_t best = 0;
  for (std::size_t a = 0; a < count; ++a) {
    if (well_formed_only && !periods[a].well_formed) continue;
    std::size_t votes = 0;
    for (std::size_t b = 0; b < count; ++b) {
      if ((!well_formed_only || periods[b].well_formed) &&
          periods[b].value == periods[a].value) {
        ++votes;
      }
    }
    if (votes > best_votes) {
      best_votes = votes;
      best = periods[a].value;
    }
  }
  return best;
}

}  // namespace

DecodedImage DecodeImage(std::span<const std::uint8_t> image) {
  RequireImageSize(image);
  DecodedImage out;
  out.samples.resize(kSampleCount);
  for (std::size_t slot = 0; slot < kSampleCount; ++slot) {
    const std::uint8_t* base = image.data() + slot * kBytesPerSlot;
    const std::size_t count =
        std::min(kPeriodsPerSlot,
                 (kImageSize - slot * kBytesPerSlot) / kBytesPerPeriod);
    // The usual case: a well-formed first period and identical copies.
    PeriodValue first = ReadPeriod(base);
    bool copies_equal = true;
    for (std::size_t r = 1; r < count && copies_equal; ++r) {
      copies_equal =
          std::memcmp(base, base + r * kBytesPerPeriod, kBytesPerPeriod) == 0;
    }
    if (first.well_formed && copies_equal) {
      out.samples[slot] = first.value;
      continue;
    }
    std::array<PeriodValue, kPeriodsPerSlot> periods{};
    bool any_well_formed = false;
    for (std::size_t r = 0; r < count; ++r) {
      periods[r] = ReadPeriod(base + r * kBytesPerPeriod);
      any_well_formed = any_well_formed || periods[r].well_formed;
    }
    const std::uint8_t v = Majority(periods, count, any_well_formed);
    out.samples[slot] = v;
    const PwmPeriod want = MakePwmPeriod(v);
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint8_t* p = base + r * kBytesPerPeriod;
      if (std::memcmp(p, want.data(), kBytesPerPeriod) == 0) continue;
      if (out.faulty_periods++ == 0) {
        std::size_t j = 0;
        while (p[j] == want[j]) ++j;
        out.first_fault = static_cast<std::size_t>(p - image.data()) + j;
      }
    }
  }
  return out;
}

ImageDifference CompareWithImageOf(std::span<const std::uint8_t> image,
                                   std::span<const std::uint8_t> input) {
  RequireImageSize(image);
  ImageDifference d;
  // Slot by slot, so that no second image is held in memory.
  std::array<std::uint8_t, kBytesPerSlot> want;
  for (std::size_t offset = 0; offset < kImageSize; offset += kBytesPerSlot) {
    std::size_t n = std::min(kBytesPerSlot, kImageSize - offset);
    RenderImage(input, offset, std::span(want.data(), n));
    const std::uint8_t* got = image.data() + offset;
    if (std::memcmp(got, want.data(), n) == 0) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (got[j] == want[j]) continue;
      if (d.differing_bytes++ == 0) d.first = offset + j;
    }
  }
  return d;
}

}  // namespace flash
