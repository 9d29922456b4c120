/*
 * Checks the renderer from three sides: single PWM periods against hand-worked hex text and a
 * bit-by-bit rule, the whole image against the independent reference, and images assembled from
 * pieces against one made in a single call. The sample lookup is tested separately at the point
 * where the input ends. Random inputs use fixed seeds, so a failure repeats.
 */
#include "convert/render.h"

#include "convert/testing/image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace flash {
namespace {

// The period as hex text, e.g. "ff ff f0 00 ...".
std::string Hex(const PwmPeriod& p) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : p) {
    if (!s.empty()) s += ' ';
    // High digit first, so the text reads in the same order as the bits of the pulse.
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// `count` copies of the byte `hex`, as Hex() prints them.
std::string Repeat(const char* hex, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(s.empty() ? "" : " ") + hex;
  return s;
}

// An empty side adds no space, which keeps the result comparable with Hex() text.
std::string Join(const std::string& a, const std::string& b) {
  return a.empty() ? b : b.empty() ? a : a + " " + b;
}

// For 100 = 12 * 8 + 4, twelve bytes are ff, the next has its top four bits set (f0), and 19 zero
// bytes complete the 32.
TEST(PwmPeriodTest, WorkedPeriods) {
  struct Case {
    int v;
    std::string hex;
  } cases[] = {
      {0, Repeat("00", 32)},
      {1, Join("80", Repeat("00", 31))},
      {7, Join("fe", Repeat("00", 31))},
      {8, Join("ff", Repeat("00", 31))},
      {9, Join("ff 80", Repeat("00", 30))},
      {100, Join(Join(Repeat("ff", 12), "f0"), Repeat("00", 19))},
      {127, Join(Join(Repeat("ff", 15), "fe"), Repeat("00", 16))},
      {128, Join(Repeat("ff", 16), Repeat("00", 16))},
      {129, Join(Join(Repeat("ff", 16), "80"), Repeat("00", 15))},
      {200, Join(Repeat("ff", 25), Repeat("00", 7))},
      {254, Join(Repeat("ff", 31), "fc")},
      {255, Join(Repeat("ff", 31), "fe")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(MakePwmPeriod(static_cast<std::uint8_t>(c.v))), c.hex)
        << "v = " << c.v;
  }
}

TEST(PwmPeriodTest, EveryValueIsOnePulseOfVBits) {
  for (int v = 0; v < 256; ++v) {
    PwmPeriod p = MakePwmPeriod(static_cast<std::uint8_t>(v));
    for (int bit = 0; bit < 256; ++bit) {
      // Bit 0 is the most significant bit of byte 0. For v = 9, bits 0 to 8 are one, so byte 1 is
      // 0x80.
      bool one = (p[bit / 8] & (0x80 >> (bit % 8))) != 0;
      ASSERT_EQ(one, bit < v) << "v = " << v << ", bit " << bit;
    }
  }
}

TEST(RenderImageTest, MatchesTheBitwiseLayout) {
  // The 100 extra bytes must not affect the image.
  std::vector<std::uint8_t> input(kInputBytesUsed + 100);
  std::mt19937 rng(7);
  for (auto& b : input) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(testing::Difference(RenderImage(input),
                                testing::ReferenceImage(input)),
            "");
}

TEST(RenderImageTest, AnySplitIntoPiecesGivesTheSameBytes) {
  std::vector<std::uint8_t> input(kInputBytesUsed);
  std::mt19937 rng(11);
  for (auto& b : input) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> whole = RenderImage(input);
  std::vector<std::uint8_t> pieced(kImageSize);
  // Odd piece lengths start pieces in the middle of periods and slots.
  std::size_t lengths[] = {1, 31, 33, 191, 193, 4097};
  std::size_t offset = 0;
  // Pieces start at 0, 1, 32, 65, 256, 449, 4546 and so on. The one at 1 ends inside the first
  // 192-byte slot, while the one at 65 crosses into the second.
  for (int i = 0; offset < kImageSize; ++i) {
    // The last piece is cut to what remains, as RenderImage requires.
    std::size_t n = std::min(lengths[i % 6], kImageSize - offset);
    RenderImage(input, offset, std::span(pieced.data() + offset, n));
    offset += n;
  }
  EXPECT_EQ(testing::Difference(pieced, whole), "");
}

TEST(SampleAtTest, FillsWhereTheInputRunsOut) {
  // The header and two samples: sample 0 is a real zero, which must not be taken for missing
  // input.
  std::vector<std::uint8_t> input(kHeaderLength + 2, 0);
  input[kHeaderLength + 1] = 7;
  EXPECT_EQ(SampleAt(input, 0), 0);
  EXPECT_EQ(SampleAt(input, 1), 7);
  EXPECT_EQ(SampleAt(input, 2), kFillValue);
  // With no input at all, even the first sample is fill.
  EXPECT_EQ(SampleAt({}, 0), kFillValue);
}

}  // namespace
}  // namespace flash
