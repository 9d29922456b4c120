// The last steps of preparing a recording, on its samples at the gadget's
// rate (-1 <= x < 1 is full scale): a short fade at each end so that the
// image starts and ends at silence without a click, peak normalisation if
// asked for, and the reduction to 8-bit unsigned samples with TPDF dither.
//
// The same samples give the same bytes on every run and every build: the
// dither is a fixed sequence, the fades' gains are the program's own
// (fade.h, not the C library's cos), and the rest is IEEE double
// arithmetic (SSE2 on i686 too). The samples themselves are not always
// the same to the last bit: the decoders, the resampler (libsoxr: the
// sincos of its FFT, and another engine on a processor without AVX) and
// --voice (voice.h) rest on the C library and the processor. Such a bit is
// almost always lost in the rounding to 8 bits, but not at a sample within
// round-off of the 8-bit grid, which takes no dither: a speck of round-off
// in a silence, so small that 128 + 128 x comes to exactly 128, or a
// sample that falls on the grid by chance (a level of exactly 225, say)
// can be on it on one build and a step of a float off it on another, and
// then the dither of every sample after it shifts.
//
// So what is promised of whole images is what the tests show: the images
// of the recordings of prepare/testdata (cli/wav2flash_recordings_test.cc)
// and prepare/testdata/speech (voice_test.cc), with --voice and
// --normalize, are the same bytes on the Linux build (x86-64, where the
// fingerprints were taken: glibc 2.36, a processor with AVX and FMA) and
// on the Windows builds, i686 and x86-64, run under Wine there. There is
// no i686 Linux build. Of other recordings, or at other rates, another
// build makes other bytes now and then, and its --verify then finds an
// image made here not to be the recording's. One is the --normalize image
// of prepare/testdata/speech/de-float-48k.wav: libsoxr's round-off in its
// silences follows the sincos of the C library (glibc's or MinGW-w64's).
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
// bytes, on every build.
std::vector<std::uint8_t> Finish(std::span<float> x, const FinishOptions& options,
                                 FinishReport* report);

// The gain of the fades at sample i of n at `rate`: 0 < gain <= 1, 1 away
// from both ends. The same on every build (FadeCurve, fade.h).
double FadeGain(std::size_t i, std::size_t n, double rate);

}  // namespace prepare

#endif  // WZC_PREPARE_FINISH_H_
