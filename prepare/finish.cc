#include "prepare/finish.h"

#include <algorithm>
#include <cmath>

#include "prepare/fade.h"

namespace prepare {
namespace {

// A small, fixed random sequence (splitmix64): the same on every platform
// and every run.
class Random {
 public:
  // Uniform in [0, 1).
  double Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_ = 0x5EED;
};

// How near silence (128) a sample is taken as silence, in steps: far below
// anything that could be heard (-100 dB of full scale), far above the
// round-off of the arithmetic before.
constexpr double kOnGrid = 1.0 / 1024;

// Samples in each fade of a recording of n samples.
std::size_t FadeLength(std::size_t n, double rate) {
  return std::min<std::size_t>(
      static_cast<std::size_t>(std::lround(kFadeSeconds * rate)), n / 2);
}

}  // namespace

double FadeGain(std::size_t i, std::size_t n, double rate) {
  const std::size_t fade = FadeLength(n, rate);
  if (fade == 0) return 1;
  const std::size_t from_end = std::min(i, n - 1 - i);
  if (from_end >= fade) return 1;
  // Half a raised cosine over `fade` samples, never quite 0 at the end
  // sample itself so that its step to silence is the smallest one.
  return FadeCurve(from_end, fade);
}

std::vector<std::uint8_t> Finish(std::span<float> x, const FinishOptions& options,
                                 FinishReport* report) {
  FinishReport r;
  const std::size_t n = x.size();
  const std::size_t fade = FadeLength(n, options.rate);
  for (std::size_t i = 0; i < fade; ++i) {
    const double gain = FadeGain(i, n, options.rate);
    x[i] = static_cast<float>(x[i] * gain);
    x[n - 1 - i] = static_cast<float>(x[n - 1 - i] * gain);
  }
  for (std::size_t i = 0; i < n; ++i) {
    r.peak = std::max(r.peak, static_cast<double>(std::fabs(x[i])));
  }
  if (options.normalize && r.peak > 0) r.gain = kNormalizedPeak / r.peak;

  std::vector<std::uint8_t> out(n);
  Random random;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(x[i] * r.gain);
    const double level = 128.0 + 128.0 * x[i];
    // A sample on the 8-bit grid needs no rounding and gets no dither:
    // silence stays exactly 128, and 8-bit input at the gadget's rate
    // passes unchanged. So does a speck of silence within kOnGrid of 128
    // where asked: the round-off of the decoders and the resampler leaves
    // such specks in a silence, exactly 0 on one machine and not quite on
    // another, and a speck that drew the dither would shift the dither of
    // every sample after it, so that the two machines' images differ.
    if (options.quiet_specks && std::fabs(level - 128.0) < kOnGrid) {
      out[i] = 128;
      continue;
    }
    if (level == std::floor(level) && level >= 0 && level <= 255) {
      out[i] = static_cast<std::uint8_t>(level);
      continue;
    }
    // Triangular dither of one step either way: the sum of two uniforms.
    const double dither = random.Next() - random.Next();
    const double v = std::floor(level + dither + 0.5);
    if (level > 256.0 || level < -1.0) ++r.clipped;
    out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  if (report != nullptr) *report = r;
  return out;
}

}  // namespace prepare
