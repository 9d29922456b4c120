#include "prepare/finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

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
