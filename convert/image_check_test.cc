/*
 * Checks CheckImage against files built in memory, whose faults sit at known offsets. A good image
 * is built once, then copied and padded, overwritten or flipped at a chosen place, and the verdict
 * and first_fault must match that place. MemoryFile hands the bytes out in pieces of a set size,
 * and its position tells the second test how far the check has read.
 */
#include "convert/image_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "convert/chip_image.h"
#include "convert/file_system.h"
#include "convert/testing/convert.h"
#include "convert/testing/image.h"
#include "convert/testing/wav.h"

namespace flash {
namespace {

using testing::Bytes;

// Bytes in memory as a regular file of their length, read in pieces of at
// most `piece` bytes; counts the bytes read.
class MemoryFile : public InputStream {
 public:
  // Keeps only a reference to the bytes, so they must outlive the file.
  MemoryFile(const Bytes& bytes, std::size_t piece)
      : bytes_(bytes), piece_(piece) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, piece_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n,
                buffer.begin());
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> Length() override { return bytes_.size(); }
  std::size_t read() const { return at_; }

 private:
  const Bytes& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// An image of every sample value in turn.
Bytes Image() {
  // Built once, then copied for each caller to change. The 21,846 samples fill 21,845 slots of 192
  // bytes and a last one of 64: 4,194,304 bytes.
  static const Bytes image =
      testing::ReferenceImage(testing::PlainWav(testing::Ramp(21846)));
  return image;
}

// The image, padded with silence to `size`.
Bytes Padded(std::uint64_t size) {
  Bytes b = Image();
  b.resize(size);
  // Renders from kImageSize on, so only the padding is written; `size` must not be below
  // kImageSize.
  RenderChipImage({}, kImageSize, std::span(b).subspan(kImageSize));
  return b;
}

// `b` with random bytes from `at` on.
Bytes RandomFrom(Bytes b, std::size_t at) {
  const Bytes noise = testing::RandomBytes(b.size() - at, 7);
  std::copy(noise.begin(), noise.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

// XOR with nonzero `bits` changes the byte whatever it held.
Bytes Flipped(Bytes b, std::size_t at, std::uint8_t bits) {
  b[at] ^= bits;
  return b;
}

// Each file as a whole: what it is, and where it stops being an image; in
// any pieces it is read in.
TEST(ImageCheckTest, TellsAnImageThroughoutFromWhatOnlyStartsLikeOne) {
  using Verdict = ImageCheck::Verdict;
  const std::size_t mib = std::size_t{1} << 20;
  const Bytes zeros4(kImageSize, 0), zeros8(8 * mib, 0);
  struct Case {
    const char* name;
    Bytes file;
    Verdict verdict;
    // Stays 0 where nothing is faulty. Noise from byte 512 starts past the first slot's 192 bytes,
    // hence kImageUpTo and not kNotImage.
    std::uint64_t first_fault = 0;
  } cases[] = {
      {"an image", Image(), Verdict::kImage},
      {"an image padded to 8 MiB", Padded(8 * mib), Verdict::kImage},
      {"an image of zeros padded with silence", [&] {
         Bytes b = Padded(8 * mib);
         std::fill_n(b.begin(), kImageSize, 0);
         return b;
       }(), Verdict::kImage},
      {"a chip's size of zeros", zeros4, Verdict::kImage},
      {"a larger chip's size of zeros", zeros8, Verdict::kImage},
      {"32 KiB of zeros, then noise", RandomFrom(zeros8, 32768),
       Verdict::kImageUpTo, 32768},
      {"512 zero bytes, then noise", RandomFrom(zeros4, 512),
       Verdict::kImageUpTo, 512},
      {"an image's first slot, then noise", RandomFrom(Image(), 192),
       Verdict::kImageUpTo, 192},
      {"noise from the first byte on", RandomFrom(zeros4, 0), Verdict::kNotImage},
      {"one byte damaged deep inside", Flipped(Image(), 2000003, 0x10),
       Verdict::kDamaged, 2000003},
      {"its first slot damaged", Flipped(Image(), 40, 0x01), Verdict::kDamaged, 40},
      {"a byte of the padding damaged", Flipped(Padded(8 * mib), 6000001, 0x80),
       Verdict::kDamaged, 6000001},
      {"padded with erased bytes", [] {
         Bytes b = Image();
         // Silence has 0xFF in the first 16 bytes of a period too, so the first byte to differ is
         // byte 16 of the padding.
         b.resize(8 * mib, 0xFF);
         return b;
       }(), Verdict::kImageUpTo, kImageSize + 16},
      {"padded with zeros", [] {
         Bytes b = Image();
         // Zeros pass as padding only when the whole image is zeros too; here they differ from
         // silence at once.
         b.resize(8 * mib, 0);
         return b;
       }(), Verdict::kImageUpTo, kImageSize},
      {"zeros but for one byte of the padding", Flipped(zeros8, 7000000, 1),
       Verdict::kImageUpTo, kImageSize},
      {"zeros but for one byte of the image", Flipped(zeros8, 100000, 1),
       Verdict::kDamaged, 100000},
      {"the two periods of the last sample tie", [] {
         Bytes b = Image();
         // The last slot holds just two periods of 32 bytes. With one zeroed, each is well formed
         // but neither outvotes the other, so the fault is put at the slot's first byte, 64 before
         // the end.
         std::fill_n(b.end() - 32, 32, 0);
         return b;
       }(), Verdict::kDamaged, kImageSize - 64},
      {"a byte short of an image", [] {
         Bytes b = Image();
         b.pop_back();
         return b;
       }(), Verdict::kNotChipSize},
      {"a byte more than an image", [] {
         Bytes b = Image();
         b.push_back(0);
         return b;
       }(), Verdict::kNotChipSize},
  };
  for (const Case& c : cases) {
    // The first size fills the whole buffer in one read; 4,099 is no multiple of a period or slot,
    // so reads end in the middle of them.
    for (std::size_t piece : {std::size_t{1} << 30, std::size_t{4099}}) {
      MemoryFile file(c.file, piece);
      const ImageCheck check = CheckImage(file);
      EXPECT_EQ(check.verdict, c.verdict) << c.name << ", pieces of " << piece;
      if (c.verdict == Verdict::kNotImage) {
        // Which byte of the first slot is wrong first depends on the noise, so only the bound is
        // checked.
        EXPECT_LT(check.first_fault, kBytesPerSlot) << c.name;
      } else {
        EXPECT_EQ(check.first_fault, c.first_fault) << c.name;
      }
      EXPECT_EQ(check.size, c.file.size()) << c.name;
      const std::size_t start = std::min(c.file.size(), kStartBytes);
      EXPECT_EQ(check.start, Bytes(c.file.begin(), c.file.begin() + start))
          << c.name;
    }
  }
}

// A fault ends the reading soon after it, whatever the file's size; a file
// of another size than a chip's is read only for its start.
TEST(ImageCheckTest, ReadsOnlyAsFarAsItTakesToTell) {
  // The fault and the 32 KiB window after it both lie in the first piece of 1,048,512 bytes, so
  // the check stops well below the 2 MiB allowed, out of 64 MiB.
  const Bytes large = RandomFrom(Padded(64u << 20), 200000);
  MemoryFile noise(large, 1u << 30);
  EXPECT_EQ(CheckImage(noise).verdict, ImageCheck::Verdict::kImageUpTo);
  EXPECT_LE(noise.read(), 2u << 20);

  const Bytes recording = testing::PlainWav(testing::Ramp(100000));
  MemoryFile wav(recording, 1u << 30);
  const ImageCheck check = CheckImage(wav);
  EXPECT_EQ(check.verdict, ImageCheck::Verdict::kNotChipSize);
  // Exact, because the buffer for the start is full after 4,096 bytes and nothing more is
  // requested.
  EXPECT_EQ(wav.read(), kStartBytes);
  EXPECT_EQ(check.size, recording.size());
}

}  // namespace
}  // namespace flash
