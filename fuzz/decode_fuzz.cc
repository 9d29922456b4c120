// Fuzzes the decoder one slot at a time, against a plain model of its vote
// written out here bit by bit. The input is read two ways:
//   - as a slot as read from a chip: its first whole periods, up to six;
//   - as damage to an intact slot:
//       byte 0:        v, the value of the slot
//       byte 1:        bit 0 set: the slot of the last sample, two periods;
//                      else one of six
//       then, 2 bytes each: a byte of the slot (modulo its size) and a mask
//                      XORed into it.
// Properties: DecodeSlot refuses every size but 1 to 6 whole periods, and
// the image decoder every size but an image's; on both slots it agrees with
// the model in every field (value, readings, faults, first fault, tie). Of
// the damaged slot: undamaged, it decodes to v without a fault; with fewer
// copies damaged than intact it decodes to v, and with as many to v or a
// tie; and where it decodes to v, the faulty periods are exactly the
// damaged ones and, untied, the first fault is the first byte that differs
// from the intact slot, so it always lies in a damaged period.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

#include "convert/decode.h"
#include "convert/flash_image.h"
#include "fuzz/check.h"

namespace {

using flash::kBytesPerPeriod;
using flash::kPeriodsPerSlot;

using Slot = std::array<std::uint8_t, flash::kBytesPerSlot>;

bool Bit(const std::uint8_t* period, std::size_t q) {
  return (period[q / 8] >> (7 - q % 8)) & 1;
}

// Byte j of the period of value v: bit q of the period is one iff q < v.
std::uint8_t PeriodByte(unsigned v, std::size_t j) {
  std::uint8_t b = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    if (8 * j + k < v) b |= static_cast<std::uint8_t>(0x80 >> k);
  }
  return b;
}

bool IsPeriodOf(const std::uint8_t* period, unsigned v) {
  for (std::size_t j = 0; j < kBytesPerPeriod; ++j) {
    if (period[j] != PeriodByte(v, j)) return false;
  }
  return true;
}

// What DecodeSlot must make of the `count` periods at `slot`.
flash::DecodedSlot Model(const std::uint8_t* slot, std::size_t count) {
  flash::DecodedSlot m;
  m.period_count = count;
  bool any_well_formed = false;
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* p = slot + r * kBytesPerPeriod;
    unsigned ones = 0;
    for (std::size_t q = 0; q < 8 * kBytesPerPeriod; ++q) ones += Bit(p, q);
    const unsigned v = ones > 255 ? 255 : ones;
    m.periods[r] = {static_cast<std::uint8_t>(v), ones <= 255 && IsPeriodOf(p, v)};
    any_well_formed = any_well_formed || m.periods[r].well_formed;
  }
  // The vote: among the well-formed periods if there is one, else among all.
  std::array<std::size_t, 256> votes{};
  for (std::size_t r = 0; r < count; ++r) {
    if (!any_well_formed || m.periods[r].well_formed) ++votes[m.periods[r].value];
  }
  std::size_t top = 0, top_values = 0;
  for (std::size_t n : votes) {
    if (n > top) {
      top = n;
      top_values = 1;
    } else if (n == top && n > 0) {
      ++top_values;
    }
  }
  m.tied = any_well_formed && top_values > 1;
  for (std::size_t r = 0; r < count; ++r) {  // the earliest of the top values
    if ((!any_well_formed || m.periods[r].well_formed) &&
        votes[m.periods[r].value] == top) {
      m.value = m.periods[r].value;
      break;
    }
  }
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* p = slot + r * kBytesPerPeriod;
    if (IsPeriodOf(p, m.value)) continue;
    if (m.faulty_periods++ == 0 && !m.tied) {
      std::size_t j = 0;
      while (p[j] == PeriodByte(m.value, j)) ++j;
      m.first_fault = r * kBytesPerPeriod + j;
    }
  }
  return m;
}

// Decodes the slot and checks it against the model; returns the decoding.
flash::DecodedSlot DecodeAndCheck(const std::uint8_t* slot, std::size_t count) {
  const flash::DecodedSlot d =
      flash::DecodeSlot(std::span(slot, count * kBytesPerPeriod));
  const flash::DecodedSlot m = Model(slot, count);
  FUZZ_CHECK(d.value == m.value);
  FUZZ_CHECK(d.faulty_periods == m.faulty_periods);
  FUZZ_CHECK(d.first_fault == m.first_fault);
  FUZZ_CHECK(d.tied == m.tied);
  FUZZ_CHECK(d.period_count == count);
  for (std::size_t r = 0; r < count; ++r) {
    FUZZ_CHECK(d.periods[r].value == m.periods[r].value);
    FUZZ_CHECK(d.periods[r].well_formed == m.periods[r].well_formed);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Any other size is refused.
  const std::size_t whole = size / kBytesPerPeriod;
  try {
    flash::DecodeSlot(std::span(data, size));
    FUZZ_CHECK(size % kBytesPerPeriod == 0 && whole >= 1 &&
               whole <= kPeriodsPerSlot);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(size % kBytesPerPeriod != 0 || whole == 0 ||
               whole > kPeriodsPerSlot);
  }
  try {
    flash::DecodeImage(std::span(data, size));
    FUZZ_CHECK(size == flash::kImageSize);
  } catch (const std::invalid_argument&) {
  }

  // The input as a slot.
  if (whole > 0) DecodeAndCheck(data, std::min(whole, kPeriodsPerSlot));

  // The input as damage to an intact slot.
  if (size < 2) return 0;
  const unsigned v = data[0];
  const std::size_t count = data[1] & 1 ? 2 : kPeriodsPerSlot;
  const std::size_t bytes = count * kBytesPerPeriod;
  Slot good, slot;
  for (std::size_t i = 0; i < bytes; ++i) good[i] = PeriodByte(v, i % kBytesPerPeriod);
  slot = good;
  for (std::size_t at = 2; at + 2 <= size; at += 2) {
    slot[data[at] % bytes] ^= data[at + 1];
  }
  const flash::DecodedSlot d = DecodeAndCheck(slot.data(), count);
  std::size_t damaged = 0, first_difference = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::size_t p = r * kBytesPerPeriod;
    if (std::memcmp(&slot[p], &good[p], kBytesPerPeriod) == 0) continue;
    if (damaged++ == 0) {
      first_difference = p;
      while (slot[first_difference] == good[first_difference]) ++first_difference;
    }
  }
  if (damaged == 0) FUZZ_CHECK(d.value == v && d.faulty_periods == 0);
  if (2 * damaged < count) FUZZ_CHECK(d.value == v && !d.tied);
  if (2 * damaged == count) FUZZ_CHECK(d.value == v || d.tied);
  if (d.value == v) {
    FUZZ_CHECK(d.faulty_periods == damaged);
    if (damaged > 0 && !d.tied) FUZZ_CHECK(d.first_fault == first_difference);
  }
  return 0;
}
