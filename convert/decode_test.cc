#include "convert/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "convert/image_testing.h"
#include "convert/render.h"

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomInput(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The samples an input gives the image: its bytes from 44 on, then 128.
Bytes SamplesOfInput(const Bytes& input) {
  Bytes s(kSampleCount);
  for (std::size_t i = 0; i < kSampleCount; ++i) s[i] = SampleAt(input, i);
  return s;
}

TEST(DecodeImageTest, GivesBackTheSamplesOfTheInput) {
  for (const Bytes& input :
       {RandomInput(kInputBytesUsed, 1), RandomInput(1000, 2), Bytes{}}) {
    DecodedImage d = DecodeImage(testing::ReferenceImage(input));
    EXPECT_EQ(d.faulty_periods, 0u);
    EXPECT_EQ(d.samples, SamplesOfInput(input)) << input.size();
  }
}

TEST(DecodeImageTest, FaultsAreFoundCountedAndOutvoted) {
  const Bytes input = RandomInput(kInputBytesUsed, 3);
  const Bytes good = RenderImage(input);
  const std::size_t last = kImageSize - 64;  // the last slot, two periods
  // A first fault to be found as the first byte that differs from `good`.
  const std::size_t kFirstDiffering = SIZE_MAX;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::size_t faulty, first_fault;
    std::size_t sample;  // whose decoded value is checked
    int value;           // -1: the input's own
  } cases[] = {
      {"a bit set among the zero-bits of one period",
       [](Bytes& im) {
         im[5 * 192 + 2 * 32 + 31] |= 0x01;
       },
       1, 5 * 192 + 2 * 32 + 31, 5, -1},
      {"a bit cleared in two periods of one slot, in two slots",
       [](Bytes& im) {
         im[7 * 192 + 0] = 0x7F;
         im[7 * 192 + 32] = 0x7F;
         im[9 * 192 + 5 * 32] ^= 0x80;
       },
       3, 7 * 192, 7, -1},
      {"a copy that is a well-formed period of another value",
       [&](Bytes& im) {
         PwmPeriod p = MakePwmPeriod(SampleAt(input, 11) ^ 0x80);
         std::copy(p.begin(), p.end(), im.begin() + 11 * 192 + 3 * 32);
       },
       1, kFirstDiffering, 11, -1},
      {"the two periods of the last slot disagree: the first wins",
       [&](Bytes& im) {
         PwmPeriod p = MakePwmPeriod(input.back() ^ 0x80);
         std::copy(p.begin(), p.end(), im.begin() + last + 32);
       },
       1, kFirstDiffering, kSampleCount - 1, -1},
      {"every period of a slot broken alike: the count of one-bits",
       [](Bytes& im) {
         std::fill(im.begin() + 13 * 192, im.begin() + 14 * 192, 0x55);
       },
       6, 13 * 192, 13, 128},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    DecodedImage d = DecodeImage(image);
    EXPECT_EQ(d.faulty_periods, c.faulty) << c.name;
    std::size_t first = c.first_fault;
    if (first == kFirstDiffering) {
      first = 0;
      while (image[first] == good[first]) ++first;
    }
    EXPECT_EQ(d.first_fault, first) << c.name;
    int want = c.value >= 0 ? c.value : SampleAt(input, c.sample);
    EXPECT_EQ(d.samples[c.sample], want) << c.name;
  }
}

// A chip that was erased and never written reads back as all ones: no
// period of any sample has 256 one-bits.
TEST(DecodeImageTest, ErasedChipIsFaultyEverywhere) {
  DecodedImage d = DecodeImage(Bytes(kImageSize, 0xFF));
  EXPECT_EQ(d.faulty_periods, kPeriodCount);
  EXPECT_EQ(d.first_fault, 31u);  // FF where 255 has FE
  EXPECT_EQ(d.samples[0], 255);
}

TEST(DecodeImageTest, WrongSizeIsRefused) {
  EXPECT_THROW(DecodeImage(Bytes(kImageSize - 1)), std::invalid_argument);
  EXPECT_THROW(DecodeImage(Bytes(kImageSize + 1)), std::invalid_argument);
  EXPECT_THROW(CompareWithImageOf(Bytes(10), Bytes{}), std::invalid_argument);
}

TEST(CompareWithImageOfTest, CountsDifferingBytesAndFindsTheFirst) {
  const Bytes input = RandomInput(kInputBytesUsed, 4);
  Bytes image = RenderImage(input);
  ImageDifference d = CompareWithImageOf(image, input);
  EXPECT_EQ(d.differing_bytes, 0u);

  image[kImageSize - 1] ^= 0x01;
  image[1000] ^= 0x10;
  d = CompareWithImageOf(image, input);
  EXPECT_EQ(d.differing_bytes, 2u);
  EXPECT_EQ(d.first, 1000u);

  // The image of another input: sample 3 of 0 against 200 differs in the
  // first 25 bytes of each of its six periods.
  Bytes a = input, b = input;
  a[44 + 3] = 0;
  b[44 + 3] = 200;
  d = CompareWithImageOf(RenderImage(a), b);
  EXPECT_EQ(d.differing_bytes, 6u * 25u);
  EXPECT_EQ(d.first, 3u * 192u);
}

}  // namespace
}  // namespace flash
