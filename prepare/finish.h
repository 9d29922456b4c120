// The last steps of preparing a recording, on its samples at the gadget's
// rate (-1 <= x < 1 is full scale): a short fade at each end so that the
// image starts and ends at silence without a click, peak normalisation if
// asked for, and the reduction to 8-bit unsigned samples with TPDF dither.
#ifndef WZC_PREPARE_FINISH_H_
#define WZC_PREPARE_FINISH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace prepare {

// Length of each fade: raised-cosine, 10 ms at the gadget's rate, and at
// most half of a short recording.
inline constexpr double kFadeSeconds = 0.010;
// The peak that normalisation scales to, in steps of the 8-bit scale:
// one step below full scale leaves room for the dither.
inline constexpr double kNormalizedPeak = 126.0 / 128.0;

struct FinishOptions {
  double rate = 8000;
  bool normalize = false;
  // Specks of silence (within 1/1024 of a step of 128, -100 dB of full
  // scale) taken as silence, without dither. Set by --voice, whose filters
  // ring into the silences; not by the other preparing, whose images stay
  // as earlier versions made them, so that those verify.
  bool quiet_specks = false;
};

struct FinishReport {
  double peak = 0;  // largest |x| after the fades, before any gain
  double gain = 1;  // what normalisation scaled by
  // Samples beyond full scale by more than the dither's reach, clipped.
  std::size_t clipped = 0;
};

// The 8-bit value of x: 128 + 128 x, rounded after dither, held to 0..255.
// A value that is already a whole step (digital silence, 8-bit input) is
// taken as it is, without dither.
//
// Changes `x` in place (fades, gain) and returns its 8-bit samples. The
// dither is a fixed sequence, so the same samples always give the same
// bytes.
std::vector<std::uint8_t> Finish(std::span<float> x, const FinishOptions& options,
                                 FinishReport* report);

// The gain of the fades at sample i of n at `rate`: 0 < gain <= 1, 1 away
// from both ends.
double FadeGain(std::size_t i, std::size_t n, double rate);

}  // namespace prepare

#endif  // WZC_PREPARE_FINISH_H_
