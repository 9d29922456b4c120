/*
 * Checks that decoding an image gives back its samples, and that damaged images are repaired,
 * counted and described as expected. Most tests render a good image, damage chosen bytes and
 * compare the result with values worked out by hand. A slot of 192 bytes holds six 32-byte copies
 * of one sample, the last slot only two. A copy with its one-bits all in front is well-formed and
 * votes with their number; the others have no vote while a well-formed copy is left. DecodeSlot is
 * tested on single slots, DecodeImage on whole images, and DescribeFaults on what DecodeImage
 * returns.
 */
#include "convert/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>
#include <string>

#include "convert/testing/convert.h"
#include "convert/testing/image.h"
#include "convert/render.h"

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::RandomBytes;

// The samples an input gives the image: its bytes from 44 on, then 128.
Bytes SamplesOfInput(const Bytes& input) {
  Bytes s(kSampleCount);
  for (std::size_t i = 0; i < kSampleCount; ++i) s[i] = SampleAt(input, i);
  return s;
}

TEST(DecodeImageTest, GivesBackTheSamplesOfTheInput) {
  // The input of 1000 bytes runs out after sample 955 (44 + 955 = 999), so the rest must decode as
  // 128; the empty one gives 128 throughout.
  for (const Bytes& input :
       {RandomBytes(kInputBytesUsed, 1), RandomBytes(1000, 2), Bytes{}}) {
    DecodedImage d = DecodeImage(testing::ReferenceImage(input));
    EXPECT_EQ(d.faulty_periods, 0u);
    EXPECT_EQ(d.samples, SamplesOfInput(input)) << input.size();
  }
}

TEST(DecodeImageTest, FaultsAreFoundCountedAndOutvoted) {
  const Bytes input = RandomBytes(kInputBytesUsed, 3);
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
         // The last bit of a period is zero for every value, since even 255 ends in 0xFE. Setting
         // it therefore breaks the copy whatever the random sample is.
         im[5 * 192 + 2 * 32 + 31] |= 0x01;
       },
       1, 5 * 192 + 2 * 32 + 31, 5, -1},
      {"a bit cleared in two periods of one slot, in two slots",
       [](Bytes& im) {
         // A zero-bit in front of one-bits fits no value, so both copies are malformed for any
         // sample, and the four left still agree.
         im[7 * 192 + 0] = 0x7F;
         im[7 * 192 + 32] = 0x7F;
         // This third fault lies in a later slot, so it adds to the count but leaves the first
         // fault at 7 * 192.
         im[9 * 192 + 5 * 32] ^= 0x80;
       },
       3, 7 * 192, 7, -1},
      {"a copy that is a well-formed period of another value",
       [&](Bytes& im) {
         // Flipping the top bit moves the value by 128. A sample of 200 becomes 72, and the copies
         // then differ from byte 72 / 8 = 9 on, so the place depends on the random sample and is
         // searched for below.
         PwmPeriod p = MakePwmPeriod(SampleAt(input, 11) ^ 0x80);
         std::copy(p.begin(), p.end(), im.begin() + 11 * 192 + 3 * 32);
       },
       1, kFirstDiffering, 11, -1},
      {"the two periods of the last slot disagree: a tie, reported at the "
       "slot's first byte; the first wins",
       [&](Bytes& im) {
         PwmPeriod p = MakePwmPeriod(input.back() ^ 0x80);
         std::copy(p.begin(), p.end(), im.begin() + last + 32);
       },
       1, last, kSampleCount - 1, -1},
      {"the first period of the last slot is malformed: no tie, the fault is "
       "in it",
       [&](Bytes& im) { im[last + 31] ^= 0x01; },
       1, last + 31, kSampleCount - 1, -1},
      {"every period of a slot broken alike: the count of one-bits",
       [](Bytes& im) {
         // 0x55 has four one-bits, so each copy counts 32 * 4 = 128, but none is well-formed and
         // all six are faulty.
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
    // SIZE_MAX is no offset in an image, so it can serve as a marker. The scan needs no bound
    // because the damage changes at least one byte.
    if (first == kFirstDiffering) {
      first = 0;
      while (image[first] == good[first]) ++first;
    }
    EXPECT_EQ(d.first_fault, first) << c.name;
    int want = c.value >= 0 ? c.value : SampleAt(input, c.sample);
    EXPECT_EQ(d.samples[c.sample], want) << c.name;
  }
}

// Values must be 0 to 255: the cast would turn 256 into 0, which is why the check of well_formed
// below tests ones < 256 first.
Bytes Periods(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) {
    PwmPeriod p = MakePwmPeriod(static_cast<std::uint8_t>(v));
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

TEST(DecodeSlotTest, VotesAndTellsATieFromAKnownFault) {
  struct Case {
    const char* name;
    Bytes slot;
    std::function<void(Bytes&)> damage;
    int value;
    std::size_t faulty, first_fault;
    bool tied;
  } cases[] = {
      {"six equal copies", Periods({9, 9, 9, 9, 9, 9}), nullptr, 9, 0, 0, false},
      {"two equal copies", Periods({200, 200}), nullptr, 200, 0, 0, false},
      {"two copies, the first another value: a tie", Periods({17, 145}),
       nullptr, 17, 1, 0, true},
      {"two copies, the second another value: a tie", Periods({145, 17}),
       nullptr, 145, 1, 0, true},
      {"two copies, the first malformed: the fault is in the first",
       Periods({145, 145}), [](Bytes& b) { b[30] = 0x01; }, 145, 1, 30, false},
      {"two copies, both malformed: the count of one-bits, the first wins",
       Periods({145, 145}),
       [](Bytes& b) {
         b[0] = 0x7F;       // 144 one-bits
         b[32 + 31] = 0x01;  // 146
       },
       144, 2, 0, false},
      {"one copy of six outvoted, the fault is in it",
       Periods({5, 5, 5, 6, 5, 5}), nullptr, 5, 1, 3 * 32, false},
      {"three against three: a tie", Periods({5, 6, 6, 5, 6, 5}), nullptr, 5,
       3, 0, true},
      {"two against two, two malformed: a tie",
       Periods({30, 30, 40, 40, 30, 30}),
       [](Bytes& b) {
         // Byte 20 lies beyond the one-bits of 30, so a bit there makes the copy malformed. Two
         // votes each for 30 and 40 remain and 30 comes first; the two 40s and the two malformed
         // copies make four faults.
         b[4 * 32 + 20] = 0x01;
         b[5 * 32 + 20] = 0x01;
       },
       30, 4, 0, true},
      {"two against one and three malformed: no tie",
       Periods({30, 40, 40, 30, 30, 30}),
       [](Bytes& b) {
         // Copies 1 and 2 outvote copy 5, the only 30 still well-formed. The first fault is byte
         // 3, not the damaged byte 20: it is measured against the winner, and 40 has 0xFF there
         // where 30 has 0xFC.
         for (std::size_t r : {0, 3, 4}) b[r * 32 + 20] = 0x01;
       },
       40, 4, 3, false},
      {"one copy", Periods({77}), nullptr, 77, 0, 0, false},
  };
  for (Case& c : cases) {
    // A case with nullptr holds an empty std::function, and calling that would throw.
    if (c.damage) c.damage(c.slot);
    DecodedSlot d = DecodeSlot(c.slot);
    EXPECT_EQ(d.value, c.value) << c.name;
    EXPECT_EQ(d.faulty_periods, c.faulty) << c.name;
    EXPECT_EQ(d.first_fault, c.first_fault) << c.name;
    EXPECT_EQ(d.tied, c.tied) << c.name;
    // Fatal, unlike the checks above, because the loop uses this count to index the slot and would
    // run past its end if it were too large.
    ASSERT_EQ(d.period_count, c.slot.size() / 32) << c.name;
    for (std::size_t r = 0; r < d.period_count; ++r) {
      const Bytes period(c.slot.begin() + r * 32, c.slot.begin() + r * 32 + 32);
      std::size_t ones = 0;
      for (std::uint8_t x : period) ones += std::popcount(x);
      // Only a copy of 32 bytes 0xFF has 256 one-bits, one more than a byte can hold, hence the
      // cap.
      EXPECT_EQ(d.periods[r].value, std::min<std::size_t>(ones, 255))
          << c.name << ", copy " << r;
      EXPECT_EQ(d.periods[r].well_formed,
                ones < 256 && period == Periods({static_cast<int>(ones)}))
          << c.name << ", copy " << r;
    }
  }
}

TEST(DecodeSlotTest, OnlyWholePeriodsUpToSixAreASlot) {
  EXPECT_NO_THROW(DecodeSlot(Bytes(32)));
  EXPECT_NO_THROW(DecodeSlot(Bytes(192)));
  // 224 bytes are seven whole periods, one too many; the other sizes are empty or not a multiple
  // of 32.
  for (std::size_t size : {0, 31, 33, 100, 224}) {
    try {
      DecodeSlot(Bytes(size));
      ADD_FAILURE() << size;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "a slot has 1 to 6 periods of 32 bytes, not " +
                    std::to_string(size) + " bytes");
    }
  }
}

TEST(DecodeImageTest, KeepsTheDecodingOfTheFirstFaultySlot) {
  const Bytes input = RandomBytes(kInputBytesUsed, 5);
  Bytes image = RenderImage(input);
  const PwmPeriod other = MakePwmPeriod(SampleAt(input, 40) ^ 0x01);
  std::copy(other.begin(), other.end(), image.begin() + 40 * 192 + 32);
  std::copy(other.begin(), other.end(), image.begin() + 40 * 192 + 64);
  std::copy(other.begin(), other.end(), image.begin() + 40 * 192 + 96);
  // A fault after the tied slot must raise the total to 3 + 1 = 4 without replacing the slot that
  // was kept.
  image[50 * 192] ^= 0x80;
  DecodedImage d = DecodeImage(image);
  EXPECT_EQ(d.faulty_periods, 4u);
  // Copy 0 itself is intact, but a three-to-three tie is placed at the start of its slot.
  EXPECT_EQ(d.first_fault, 40u * 192u);
  EXPECT_TRUE(d.first_faulty_slot.tied);
  EXPECT_EQ(d.first_faulty_slot.faulty_periods, 3u);
  EXPECT_EQ(d.first_faulty_slot.period_count, 6u);
  EXPECT_EQ(d.first_faulty_slot.periods[1].value, SampleAt(input, 40) ^ 0x01);
  EXPECT_EQ(d.samples[40], SampleAt(input, 40));
}

TEST(DescribeFaultsTest, ByteOfTheFirstFaultOrWhatTheTiedCopiesRead) {
  const Bytes good = RenderImage(Bytes{});  // every sample 128
  const std::size_t last = kImageSize - 64;
  auto put = [](Bytes& im, std::size_t at, int v) {
    PwmPeriod p = MakePwmPeriod(static_cast<std::uint8_t>(v));
    std::copy(p.begin(), p.end(), im.begin() + at);
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* text;
  } cases[] = {
      {"one bit",
       [](Bytes& im) { im[7 * 192 + 2 * 32 + 31] |= 0x01; },
       "has 1 faulty PWM period, the first at byte 1,439 (0x59F), sample 7"},
      {"a copy outvoted, and a bit in a later slot",
       [&](Bytes& im) {
         // 17 one-bits fill two bytes and one bit of the third, where 128 has 0xFF, so the fault
         // is at 736 + 2 = 738.
         put(im, 3 * 192 + 5 * 32, 17);
         im[2000000] ^= 0x04;
       },
       "has 2 faulty PWM periods, the first at byte 738 (0x2E2), sample 3"},
      {"the first copy of the last sample another value",
       [&](Bytes& im) { put(im, last, 17); },
       "has 1 faulty PWM period, the first in sample 21,845, whose copies "
       "from byte 4,194,240 (0x3FFFC0) disagree with no majority: copy 1 "
       "reads 17; copy 2 reads 128"},
      {"the second copy of the last sample another value",
       [&](Bytes& im) { put(im, last + 32, 0); },
       "has 1 faulty PWM period, the first in sample 21,845, whose copies "
       "from byte 4,194,240 (0x3FFFC0) disagree with no majority: copy 1 "
       "reads 128; copy 2 reads 0"},
      {"the first copy of the last sample malformed",
       [&](Bytes& im) { im[last + 20] = 0x01; },
       "has 1 faulty PWM period, the first at byte 4,194,260 (0x3FFFD4), "
       "sample 21,845"},
      {"two against two and two malformed, before a later fault",
       [&](Bytes& im) {
         // Copies are numbered from 1 in the text, so these are 1 and 4. Their 255 wins the tie by
         // coming first, which makes the two intact copies of 128 count as faulty: with two
         // malformed ones and the later fault, five.
         put(im, 2 * 192 + 0, 255);
         put(im, 2 * 192 + 96, 255);
         im[2 * 192 + 32 + 1] = 0x0F;
         im[2 * 192 + 160 + 1] = 0x0F;
         im[9 * 192] = 0;
       },
       "has 5 faulty PWM periods, the first in sample 2, whose copies from "
       "byte 384 (0x180) disagree with no majority: copies 1 and 4 read 255; "
       "copies 2 and 6 are malformed; copies 3 and 5 read 128"},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    EXPECT_EQ(DescribeFaults(DecodeImage(image)), c.text) << c.name;
  }
}

// A chip that was erased and never written reads back as all ones: no
// period of any sample has 256 one-bits.
TEST(DecodeImageTest, ErasedChipIsFaultyEverywhere) {
  DecodedImage d = DecodeImage(Bytes(kImageSize, 0xFF));
  EXPECT_EQ(d.faulty_periods, kPeriodCount);
  EXPECT_EQ(d.first_fault, 31u);  // FF where 255 has FE
  // With no well-formed copy the count of one-bits decides, and 256 is held at 255.
  EXPECT_EQ(d.samples[0], 255);
}

TEST(DecodeImageTest, WrongSizeIsRefused) {
  EXPECT_THROW(DecodeImage(Bytes(kImageSize - 1)), std::invalid_argument);
  EXPECT_THROW(DecodeImage(Bytes(kImageSize + 1)), std::invalid_argument);
  EXPECT_THROW(CompareWithImageOf(Bytes(10), Bytes{}), std::invalid_argument);
}

TEST(CompareWithImageOfTest, CountsDifferingBytesAndFindsTheFirst) {
  const Bytes input = RandomBytes(kInputBytesUsed, 4);
  Bytes image = RenderImage(input);
  ImageDifference d = CompareWithImageOf(image, input);
  EXPECT_EQ(d.differing_bytes, 0u);

  // The very last byte is changed too, so a comparison that stops early would miss it.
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
