#include "convert/decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "convert/render.h"
#include "convert/text.h"

namespace flash {
namespace {

void RequireImageSize(std::span<const std::uint8_t> image) {
  if (image.size() != kImageSize) {
    throw std::invalid_argument("an image has " + std::to_string(kImageSize) +
                                " bytes, not " + std::to_string(image.size()));
  }
}

struct Vote {
  std::uint8_t value = 0;
  bool tied = false;  // another value has as many votes
};

// The value most of the chosen periods agree on, the earliest on a tie.
Vote Majority(const std::array<PeriodReading, kPeriodsPerSlot>& periods,
              std::size_t count, bool well_formed_only) {
  std::size_t chosen = 0;
  for (std::size_t a = 0; a < count; ++a) {
    chosen += !well_formed_only || periods[a].well_formed;
  }
  std::size_t best_votes = 0;
  Vote best;
  // Once a value has more than half of the votes, no other can tie it.
  for (std::size_t a = 0; a < count && 2 * best_votes <= chosen; ++a) {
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
      best = {periods[a].value, false};
    } else if (votes == best_votes && periods[a].value != best.value) {
      best.tied = true;
    }
  }
  return best;
}

// Whether the `count` periods at `base` are an intact slot, the usual case:
// a well-formed first period and copies equal to it; if so, its value.
bool ReadIntact(const std::uint8_t* base, std::size_t count,
                std::uint8_t* value) {
  const PeriodReading first = ReadPeriod(base);
  if (!first.well_formed) return false;
  for (std::size_t r = 1; r < count; ++r) {
    if (std::memcmp(base, base + r * kBytesPerPeriod, kBytesPerPeriod) != 0) {
      return false;
    }
  }
  *value = first.value;
  return true;
}

// DecodeSlot() of the `count` periods at `base`, 1 to kPeriodsPerSlot, that
// are not an intact slot.
DecodedSlot DecodeDamaged(const std::uint8_t* base, std::size_t count) {
  std::array<PeriodReading, kPeriodsPerSlot> periods{};
  bool any_well_formed = false;
  for (std::size_t r = 0; r < count; ++r) {
    periods[r] = ReadPeriod(base + r * kBytesPerPeriod);
    any_well_formed = any_well_formed || periods[r].well_formed;
  }
  // Only a tie among well-formed periods leaves the damage unknown: periods
  // that are not well-formed are damaged whatever the value.
  const Vote vote = Majority(periods, count, any_well_formed);
  const bool tied = vote.tied && any_well_formed;
  const PwmPeriod want = MakePwmPeriod(vote.value);
  std::size_t faulty = 0, first_fault = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* p = base + r * kBytesPerPeriod;
    if (std::memcmp(p, want.data(), kBytesPerPeriod) == 0) continue;
    if (faulty++ == 0 && !tied) {
      std::size_t j = 0;
      while (p[j] == want[j]) ++j;
      first_fault = r * kBytesPerPeriod + j;
    }
  }
  DecodedSlot out;
  out.value = vote.value;
  out.faulty_periods = faulty;
  out.first_fault = first_fault;
  out.tied = tied;
  out.period_count = count;
  out.periods = periods;
  return out;
}

}  // namespace

DecodedSlot DecodeSlot(std::span<const std::uint8_t> periods) {
  const std::size_t count = periods.size() / kBytesPerPeriod;
  if (periods.size() % kBytesPerPeriod != 0 || count == 0 ||
      count > kPeriodsPerSlot) {
    throw std::invalid_argument(
        "a slot has 1 to " + std::to_string(kPeriodsPerSlot) + " periods of " +
        std::to_string(kBytesPerPeriod) + " bytes, not " +
        std::to_string(periods.size()) + " bytes");
  }
  DecodedSlot out;
  if (!ReadIntact(periods.data(), count, &out.value)) {
    return DecodeDamaged(periods.data(), count);
  }
  out.period_count = count;
  std::fill_n(out.periods.begin(), count, PeriodReading{out.value, true});
  return out;
}

DecodedImage DecodeImage(std::span<const std::uint8_t> image) {
  RequireImageSize(image);
  DecodedImage out;
  out.samples.resize(kSampleCount);
  for (std::size_t slot = 0; slot < kSampleCount; ++slot) {
    const std::size_t offset = slot * kBytesPerSlot;
    const std::uint8_t* base = image.data() + offset;
    const std::size_t count =
        std::min(kBytesPerSlot, kImageSize - offset) / kBytesPerPeriod;
    if (ReadIntact(base, count, &out.samples[slot])) {
      out.well_formed_periods += count;
      continue;
    }
    const DecodedSlot s = DecodeDamaged(base, count);
    out.samples[slot] = s.value;
    for (std::size_t r = 0; r < count; ++r) {
      out.well_formed_periods += s.periods[r].well_formed;
    }
    if (s.faulty_periods == 0) continue;
    if (out.faulty_periods == 0) {
      out.first_fault = offset + s.first_fault;
      out.first_faulty_slot = s;
    }
    out.faulty_periods += s.faulty_periods;
  }
  return out;
}

bool IsErased(std::span<const std::uint8_t> bytes) {
  // Compared a block at a time, against a block of 0xFF.
  static const std::array<std::uint8_t, 4096> kErased = [] {
    std::array<std::uint8_t, 4096> a;
    a.fill(0xFF);
    return a;
  }();
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kErased.size());
    if (std::memcmp(bytes.data(), kErased.data(), n) != 0) return false;
    bytes = bytes.subspan(n);
  }
  return true;
}

namespace {

// "copy 2", "copies 1 and 4", "copies 1, 3 and 5": 1-based copy numbers.
std::string Copies(const std::vector<std::size_t>& numbers) {
  std::string s = numbers.size() == 1 ? "copy " : "copies ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) s += i + 1 == numbers.size() ? " and " : ", ";
    s += std::to_string(numbers[i]);
  }
  return s;
}

// What each copy of a slot reads, the copies grouped by reading in the
// order in which the readings first occur, e.g.
// "copies 1 and 3 read 17; copy 2 reads 145; copy 4 is malformed".
std::string CopyReadings(const DecodedSlot& slot) {
  // Group key: the value of a well-formed copy, 256 for the malformed.
  std::vector<unsigned> keys;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < slot.period_count; ++r) {
    const PeriodReading& p = slot.periods[r];
    const unsigned key = p.well_formed ? p.value : 256u;
    std::size_t g = 0;
    while (g < keys.size() && keys[g] != key) ++g;
    if (g == keys.size()) {
      keys.push_back(key);
      groups.emplace_back();
    }
    groups[g].push_back(r + 1);
  }
  std::string s;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) s += "; ";
    const bool one = groups[g].size() == 1;
    s += Copies(groups[g]);
    s += keys[g] == 256u ? (one ? " is malformed" : " are malformed")
                         : (one ? " reads " : " read ") + std::to_string(keys[g]);
  }
  return s;
}

}  // namespace

std::string DescribeFaults(const DecodedImage& decoded) {
  const std::size_t n = decoded.faulty_periods;
  std::string s = "has " + Grouped(n) + " faulty PWM period" +
                  (n == 1 ? "" : "s") + ", the first ";
  const std::size_t sample = decoded.first_fault / kBytesPerSlot;
  if (!decoded.first_faulty_slot.tied) {
    return s + "at byte " + Offset(decoded.first_fault) + ", sample " +
           Grouped(sample);
  }
  return s + "in sample " + Grouped(sample) + ", whose copies from byte " +
         Offset(sample * kBytesPerSlot) + " disagree with no majority: " +
         CopyReadings(decoded.first_faulty_slot);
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
