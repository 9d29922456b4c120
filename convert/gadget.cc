/*
 * Turns a rate held as a double into text, or into the whole number that a WAV header holds.
 */
#include "convert/gadget.h"

#include <cmath>
#include <cstdio>

#include "convert/text.h"

namespace flash {

std::string DescribeRate(double hz) {
  const double whole = std::round(hz);
  // This also keeps a fraction such as .997 from being printed as "1.00" and losing its carry.
  if (std::fabs(hz - whole) < 0.005) {
    return Grouped(static_cast<std::uint64_t>(whole)) + " Hz";
  }
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%.2f", hz - std::floor(hz));
  // "0.04" after the whole hertz: its digits from the point on.
  return Grouped(static_cast<std::uint64_t>(std::floor(hz))) + (fraction + 1) +
         " Hz";
}

std::uint32_t WholeHertz(double hz) {
  // Written as a negation so that NaN gives 1 too.
  if (!(hz >= 1)) return 1;
  if (hz >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::lround(hz));
}

}  // namespace flash
