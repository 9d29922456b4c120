#include "convert/flash_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using testing::Bytes;
using testing::ConvertTest;
using testing::Fingerprint;
using testing::RandomBytes;
using testing::Ramp;
using testing::ReadFile;
using testing::WriteFile;

TEST_F(ConvertTest, ImageIsExactForInputsOfEveryLength) {
  Bytes full = RandomBytes(kInputBytesUsed, 1);
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"header only, cut", Bytes(20, 0x55)},
      {"header only", Bytes(44, 0x55)},
      {"one sample", Bytes(45, 0)},
      {"half the samples", RandomBytes(44 + 10000, 2)},
      {"all samples", full},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Difference(Convert(c.input),
                                  testing::ReferenceImage(c.input)),
              "")
        << c.name;
  }
}

// The images of the table's inputs have the same bytes whatever built and
// ran the conversion: these fingerprints are those of the Linux build, and
// the Windows builds (i686 and x86_64) must give the very same.
TEST_F(ConvertTest, ImagesAreTheSameBytesOnEveryPlatform) {
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t fingerprint;
  } cases[] = {
      {"empty", {}, 0xaa3b3b316e422325u},
      {"one sample", Bytes(45, 0), 0x091f97a34c4d7985u},
      {"every value in turn", Ramp(kInputBytesUsed), 0x2d577f061d1ca5edu},
      {"half the samples", RandomBytes(44 + 10000, 2), 0x3cbef87e45048d25u},
      {"all samples", RandomBytes(kInputBytesUsed, 1), 0x3ca9a241b62405b5u},
      {"longer than used", RandomBytes(kInputBytesUsed + 5000, 4),
       0x5b82473d28bf34a5u},
  };
  for (const Case& c : cases) {
    Bytes image = Convert(c.input);
    EXPECT_EQ(image.size(), kImageSize) << c.name;
    EXPECT_EQ(Fingerprint(image), c.fingerprint)
        << c.name << ": 0x" << std::hex << Fingerprint(image);
  }
}

TEST_F(ConvertTest, MissingSamplesAreFilledWithHalfValue) {
  // An empty input: every period is FF x 16, 00 x 16.
  Bytes image = Convert({});
  ASSERT_EQ(image.size(), kImageSize);
  for (std::size_t i = 0; i < kImageSize; ++i) {
    ASSERT_EQ(image[i], i % 32 < 16 ? 0xFF : 0x00) << "byte " << i;
  }
  // One sample of 0: its slot is all zero, the rest the pattern of 128.
  image = Convert(Bytes(45, 0));
  for (std::size_t i = 0; i < 192; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[192], 0xFF);
  EXPECT_EQ(image[192 + 16], 0x00);
  EXPECT_EQ(image[kImageSize - 17], 0xFF);
  EXPECT_EQ(image[kImageSize - 16], 0x00);
}

TEST_F(ConvertTest, LastSampleFillsOnlyTheLastTwoPeriods) {
  Bytes input = RandomBytes(kInputBytesUsed, 3);
  input[kInputBytesUsed - 1] = 0;
  Bytes low = Convert(input);
  input[kInputBytesUsed - 1] = 200;
  Bytes high = Convert(input);
  std::size_t first_difference = 0;
  while (low[first_difference] == high[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, kImageSize - 64);
  for (std::size_t i = kImageSize - 64; i < kImageSize; ++i) {
    EXPECT_EQ(low[i], 0) << i;
    EXPECT_EQ(high[i], i % 32 < 25 ? 0xFF : 0x00) << i;
  }
}

TEST_F(ConvertTest, BytesPastTheLastSampleHaveNoEffect) {
  Bytes longer = RandomBytes(kInputBytesUsed + 5000, 4);
  Bytes cut(longer.begin(), longer.begin() + kInputBytesUsed);
  EXPECT_EQ(testing::Difference(Convert(longer), Convert(cut)), "");
}

TEST_F(ConvertTest, SameFileAsInputAndOutputGivesTheImageOfTheInput) {
  Bytes input = RandomBytes(kInputBytesUsed, 6);
  WriteFile(Path("song.wav"), input);
  ConvertWavToFlashImage(Path("song.wav"), Path("song.wav"));
  EXPECT_EQ(testing::Difference(ReadFile(Path("song.wav")),
                                testing::ReferenceImage(input)),
            "");
}

// Every failure names the file and the reason, and leaves what was at the
// output path as it was, with no stray file beside it.
TEST_F(ConvertTest, ErrorCarriesTheSystemReason) {
  try {
    ConvertWavToFlashImage(Path("missing.wav"), Path("out.bin"));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

}  // namespace
}  // namespace flash
