#include "prepare/finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

#include "prepare/fade.h"

namespace prepare {
namespace {

TEST(FadeGainTest, RisesAndFallsOverTenMillisecondsAtEachEnd) {
  const std::size_t n = 8000;  // 1 s at 8 kHz: fades of 80 samples
  EXPECT_LT(FadeGain(0, n, 8000), 0.001);
  EXPECT_LT(FadeGain(n - 1, n, 8000), 0.001);
  for (std::size_t i = 1; i < 80; ++i) {
    EXPECT_GT(FadeGain(i, n, 8000), FadeGain(i - 1, n, 8000)) << i;
    EXPECT_EQ(FadeGain(i, n, 8000), FadeGain(n - 1 - i, n, 8000)) << i;
  }
  for (std::size_t i = 80; i < n - 80; ++i) ASSERT_EQ(FadeGain(i, n, 8000), 1.0);
  // A recording shorter than two fades fades over half its length each way.
  EXPECT_EQ(FadeGain(50, 100, 8000), FadeGain(49, 100, 8000));
  EXPECT_GT(FadeGain(50, 100, 8000), 0.99);
}

// Every fade that a gadget rate up to 192,000 Hz gives, 1 to 1,920 samples
// long, on every build: the FNV-1a digest of the bits of each gain, taken
// of 0.5 - 0.5 std::cos(pi t) as the Linux build computed it before
// (glibc 2.36 on x86-64 with FMA). With the C library's own cos the digest
// was another under MinGW-w64 (0x6123f8b76a4478b8, i686 and x86-64 alike)
// and on x86-64 without FMA (0x2f5dbaabe6922d9b).
TEST(FadeGainTest, EveryFadeAsTheLinuxBuildMadeItBefore) {
  std::uint64_t digest = 0xcbf29ce484222325u;
  for (std::size_t length = 1; length <= kLongestTabledFade; ++length) {
    // At 100 Hz per sample of the fade a recording of two fades has them
    // whole.
    const double rate = 100.0 * static_cast<double>(length);
    for (std::size_t i = 0; i < length; ++i) {
      const auto bits = std::bit_cast<std::uint64_t>(FadeGain(i, 2 * length, rate));
      for (int b = 0; b < 64; b += 8) {
        digest = (digest ^ ((bits >> b) & 0xff)) * 0x100000001b3u;
      }
    }
  }
  EXPECT_EQ(digest, 0x1a7871f05b0c8fabu);
  // One of the points where glibc's cos is not correctly rounded:
  // cos(pi 47/70) is -0x1.069abbed33677p-1 to the nearest double.
  EXPECT_EQ(FadeCurve(23, 35), 0.5 - 0.5 * -0x1.069abbed33676p-1);
  EXPECT_EQ(FadeCurve(70, 105), FadeCurve(23, 35));
}

// The cosine of the fades, correctly rounded, at the ends and the edges of
// the three ways it is computed (below pi/4, to 3 pi/4, above).
TEST(FadeGainTest, CosineIsCorrectlyRounded) {
  const double pi = std::numbers::pi;
  struct Case {
    double a, cos;
  } cases[] = {
      {0, 1},
      {0x1.12e0be826d695p-30, 1},
      {0.5, 0x1.c1528065b7d5p-1},
      {pi / 4, 0x1.6a09e667f3bcdp-1},
      {0x1.921fb54442d19p-1, 0x1.6a09e667f3bccp-1},  // just above pi/4
      {pi / 3, 0x1.0000000000001p-1},
      {1.5, 0x1.21bd54fc5f9a7p-4},
      {pi / 2, 0x1.1a62633145c07p-54},
      {2, -0x1.aa22657537205p-2},
      {3 * pi / 4, -0x1.6a09e667f3bccp-1},
      {0x1.2d97c7f3321d3p+1, -0x1.6a09e667f3bcfp-1},  // just above 3 pi/4
      {3, -0x1.fae04be85e5d2p-1},
      {pi, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Cosine(c.a), c.cos) << c.a;
}

TEST(FinishTest, SilenceStaysExactAndTheEndsAreQuiet) {
  std::vector<float> x(4000, 0.0f);
  std::fill(x.begin() + 1000, x.end(), 0.5f);  // a step up, to the end
  std::vector<std::uint8_t> out = Finish(x, {}, nullptr);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], 128) << i;
  EXPECT_NEAR(out[2000], 192, 1);
  // The last sample is faded to (nearly) silence: no click at the end.
  EXPECT_NEAR(out.back(), 128, 1);
}

// Specks of silence, such as one machine's round-off leaves where another's
// leaves exact zeros, are silence where asked (--voice): they get no dither
// and the dither of the samples after them is that of exact silence, so
// both machines make the same bytes. Elsewhere each takes its dither, as
// earlier versions made their images.
TEST(FinishTest, SpecksOfSilenceAreSilenceWhereAsked) {
  std::vector<float> silent(2000, 0.0f);
  for (std::size_t i = 1000; i < silent.size(); ++i) {
    silent[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  }
  std::vector<float> specks = silent;
  for (std::size_t i = 100; i < 1000; i += 7) specks[i] = i % 2 ? 1e-9f : -3e-7f;
  FinishOptions voice;
  voice.quiet_specks = true;
  std::vector<float> a = silent, b = specks;
  EXPECT_EQ(Finish(a, voice, nullptr), Finish(b, voice, nullptr));
  a = silent;
  b = specks;
  EXPECT_NE(Finish(a, {}, nullptr), Finish(b, {}, nullptr));
  // Only specks: a level of 1/512 of a step keeps its dither.
  std::vector<float> faint(2000, (1.0f / 512) / 128);
  std::vector<std::uint8_t> out = Finish(faint, voice, nullptr);
  EXPECT_NE(std::count(out.begin(), out.end(), 128), static_cast<long>(out.size()));
}

// TPDF dither makes the rounding unbiased: a level a quarter of a step
// above 128 averages 128.25 instead of rounding to 128 every time, and the
// same samples always give the same bytes.
TEST(FinishTest, DitherIsUnbiasedAndRepeatable) {
  std::vector<float> x(20000, 0.25f / 128.0f), y = x;
  std::vector<std::uint8_t> a = Finish(x, {.rate = 8000, .normalize = false}, nullptr);
  std::vector<std::uint8_t> b = Finish(y, {.rate = 8000, .normalize = false}, nullptr);
  EXPECT_EQ(a, b);
  double mean = std::accumulate(a.begin() + 100, a.end() - 100, 0.0) /
                static_cast<double>(a.size() - 200);
  EXPECT_NEAR(mean, 128.25, 0.03);
  for (std::uint8_t v : a) ASSERT_LE(std::abs(v - 128), 2);
}

TEST(FinishTest, NormalizeScalesThePeakAndLoudSamplesAreCounted) {
  std::vector<float> quiet(8000);
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    quiet[i] = static_cast<float>(0.1 * std::sin(i * 0.3));
  }
  FinishReport report;
  std::vector<std::uint8_t> out = Finish(quiet, {.rate = 8000, .normalize = true}, &report);
  EXPECT_NEAR(report.peak, 0.1, 0.001);
  EXPECT_NEAR(report.gain, kNormalizedPeak / report.peak, 1e-9);
  EXPECT_EQ(report.clipped, 0u);
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  EXPECT_GE(*hi, 253);
  EXPECT_LE(*lo, 3);

  std::vector<float> loud(1000, 1.5f);
  Finish(loud, {.rate = 8000, .normalize = false}, &report);
  // All but the fades, where the gain brings the level back within range.
  EXPECT_GT(report.clipped, 1000u - 2 * 80u);
  EXPECT_LT(report.clipped, 1000u);
}

}  // namespace
}  // namespace prepare
