/*
 * Tests which chip sizes are accepted, that an image and its padding come out the same whatever
 * the piece size, and that damaged padding is counted by byte and by period.
 */
#include "convert/chip_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "convert/testing/image.h"
#include "convert/testing/wav.h"

namespace flash {
namespace {

using testing::Bytes;

TEST(ChipImageTest, Sizes) {
  const std::uint64_t image = kImageSize;
  for (std::uint64_t ok : {image, 2 * image, 4 * image, kLargestChip}) {
    EXPECT_TRUE(IsChipSize(ok)) << ok;
  }
  // 3 * image / 2 is in range but no multiple of the image size; kLargestChip + image is a
  // multiple but too large.
  for (std::uint64_t bad : {std::uint64_t{0}, image - 1, image + 1,
                            3 * image / 2, kLargestChip + image}) {
    EXPECT_FALSE(IsChipSize(bad)) << bad;
  }
}

// The image first, then FF x 16, 00 x 16 to the end, whatever pieces it is
// rendered in; and the padding passes its own check.
TEST(ChipImageTest, ImageThenSilenceInAnyPieces) {
  const Bytes input = testing::PlainWav(testing::Ramp(21846));
  const std::size_t size = 2 * kImageSize;
  Bytes want = testing::ReferenceImage(input);
  for (std::size_t i = 0; i < kImageSize; ++i) {
    want.push_back(i % 32 < 16 ? 0xFF : 0x00);
  }
  // 4,103 is no multiple of 32, so pieces start inside periods, and the one at 4,193,266 holds
  // 1,038 image bytes and 3,065 of padding.
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4096 + 7}}) {
    Bytes got(size);
    for (std::size_t at = 0; at < size; at += piece) {
      const std::size_t n = std::min(piece, size - at);
      RenderChipImage(input, at, std::span(got.data() + at, n));
    }
    EXPECT_EQ(testing::Difference(got, want), "") << piece;
  }
  PaddingCheck clean;
  CheckPadding(std::span(want).subspan(kImageSize), kImageSize, &clean);
  EXPECT_EQ(clean.differing_bytes, 0u);
  EXPECT_EQ(clean.faulty_periods, 0u);
}

TEST(ChipImageTest, PaddingFaultsAreCountedByteAndPeriod) {
  Bytes padding(3 * 32);
  // The input can be empty because a range starting at kImageSize never reaches RenderImage.
  RenderChipImage({}, kImageSize, padding);
  padding[32 + 3] ^= 0x01;   // period 1: one byte
  padding[64 + 20] = 0xFF;   // period 2: two bytes
  padding[64 + 21] = 0x80;
  PaddingCheck check;
  // Passing an offset ten periods further on still matches, since the padding repeats every
  // period, and shows that `first` is a chip offset.
  CheckPadding(padding, kImageSize + 32 * 10, &check);
  EXPECT_EQ(check.differing_bytes, 3u);
  EXPECT_EQ(check.faulty_periods, 2u);
  EXPECT_EQ(check.first, kImageSize + 32 * 10 + 32 + 3);
}

}  // namespace
}  // namespace flash
