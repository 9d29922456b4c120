/*
 * Tests the writer from both sides: byte for byte against headers spelled out by hand, and by
 * passing its files to InspectWav and comparing what comes back. The second way also keeps the
 * writer and the inspection in agreement about offsets and lengths.
 */
#include "convert/wav_writer.h"

#include <gtest/gtest.h>

#include "convert/flash_image.h"
#include "convert/wav_info.h"
#include "convert/testing/wav.h"

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Format;

TEST(MakeWavTest, PlainHeaderAndPadByte) {
  Bytes wav = MakeWav(Bytes{1, 2, 3}, 11025);
  // The RIFF length 40 is 4 + 24 + 8 + 3 and the pad byte, while the data length stays 3. The rate
  // 11,025 is 0x2B11, stored low byte first, and equals the bytes per second at one byte a frame.
  const Bytes header = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E',
                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                        0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0,
                        'd', 'a', 't', 'a', 3, 0, 0, 0};
  EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), header);
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), (Bytes{1, 2, 3, 0}));

  // What the decoder writes, the inspection takes for a plain file.
  WavInfo info = InspectWav(MakeWav(Bytes(kSampleCount, 9), 8000),
                            kInputBytesUsed);
  EXPECT_TRUE(IsEightBitMonoPcm(info));
  EXPECT_EQ(info.data_offset, kHeaderLength);
  EXPECT_EQ(info.data_length, kSampleCount);
  EXPECT_EQ(info.sample_rate, 8000u);
}

// Every format the writer lays out reads back as written.
TEST(MakeWavTest, FormatsReadBackAsWritten) {
  struct Case {
    WavFormat format;
    // An explicit block size wins over the computed one: 12-bit stereo would give 4, the row asks
    // for 6. The extensible row's data starts at 12 + 8 + 40 + 8 = 68.
    std::uint16_t want_format, want_align;
    std::uint64_t want_data_offset;
  } cases[] = {
      {Format(1, 2, 44100, 16), 1, 4, 44},
      {Format(1, 1, 48000, 24), 1, 3, 44},
      {Format(1, 2, 8000, 12, 6), 1, 6, 44},
      {Format(0xFFFE, 2, 96000, 32, 0, 3), 3, 8, 68},
  };
  for (const Case& c : cases) {
    Bytes wav = MakeWav(c.format, Bytes(12, 7));
    WavInfo info = InspectWav(wav, wav.size());
    // Stops the test here, as the fields below mean nothing without both chunks.
    ASSERT_TRUE(info.has_format && info.has_data);
    EXPECT_EQ(info.format_tag, c.format.tag);
    EXPECT_EQ(info.format, c.want_format);
    EXPECT_EQ(info.channels, c.format.channels);
    EXPECT_EQ(info.sample_rate, c.format.sample_rate);
    EXPECT_EQ(info.bits_per_sample, c.format.bits_per_sample);
    EXPECT_EQ(info.block_align, c.want_align);
    EXPECT_EQ(info.data_offset, c.want_data_offset);
    EXPECT_EQ(info.data_length, 12u);
    // The RIFF length covers the whole file after its first 8 bytes.
    EXPECT_EQ(wav[4] | wav[5] << 8 | wav[6] << 16 | wav[7] << 24,
              static_cast<int>(wav.size() - 8));
  }
}

TEST(ChunkTest, ClaimedLengthAndPadByte) {
  EXPECT_EQ(Chunk("LIST", Bytes{9, 8, 7}),
            (Bytes{'L', 'I', 'S', 'T', 3, 0, 0, 0, 9, 8, 7, 0}));
  EXPECT_EQ(Chunk("data", Bytes{5, 6}, 0xFFFFFFFF),
            (Bytes{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 5, 6}));
}

}  // namespace
}  // namespace flash
