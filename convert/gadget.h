// The gadget's side of the image: it reads the chip out serially, so its
// serial clock sets the rate at which it plays the samples. One sample is
// one sample slot, six PWM periods of 256 bits:
//
//   rate = clock / 1536        and the image lasts 33,554,432 / clock s
//
// A 12.288 MHz clock plays 8,000 samples a second.
#ifndef WZC_CONVERT_GADGET_H_
#define WZC_CONVERT_GADGET_H_

#include <cstdint>
#include <optional>
#include <string>

#include "convert/flash_image.h"

namespace flash {

// Bits the gadget reads for one sample.
inline constexpr std::uint32_t kBitsPerSample =
    kBitsPerPeriod * kPeriodsPerSlot;  // 1,536
static_assert(kBitsPerSample == 1536);

// The rate most gadgets play at, and the rate taken when none is given.
inline constexpr std::uint32_t kDefaultGadgetRate = 8000;

struct GadgetRate {
  double hz = kDefaultGadgetRate;
  // The serial clock it was given by, if it was.
  std::optional<std::uint64_t> clock_hz;
};

inline GadgetRate RateOfClock(std::uint64_t clock_hz) {
  return {static_cast<double>(clock_hz) / kBitsPerSample, clock_hz};
}

// A rate for texts: "8,000 Hz", or with two decimals when it is no whole
// number of hertz, "651.04 Hz".
std::string DescribeRate(double hz);

// The rate as a WAV header holds it: the nearest whole number of hertz, at
// least 1.
std::uint32_t WholeHertz(double hz);

}  // namespace flash

#endif  // WZC_CONVERT_GADGET_H_
