/*
 * Checks what InspectWav finds in a WAV file and how InputWarnings, ComputeImageUse and
 * InputReport turn those findings into messages, counts and a report. Each test builds its file in
 * memory from chunk helpers, inspects it and compares the outcome with exact text or numbers. The
 * expected numbers rest on one fixed window: the image takes 21,846 bytes from byte 44 on, up to
 * byte 21,889, wherever the samples really are. Bytes of other chunks inside that window are
 * played, and samples outside it are left out or cut.
 */
#include "convert/wav_info.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/flash_image.h"
#include "convert/input_report.h"
#include "convert/testing/wav.h"

namespace flash {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::Data;
using testing::ExtensibleFmt;
using testing::Fmt;
using testing::PlainWav;
using testing::Ramp;
using testing::Riff;
using testing::Text;

// What the inspection found, in one line, e.g.
// "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 100 of 100".
std::string Summary(const WavInfo& i) {
  // Stops here for anything but RIFF/WAVE, so the table's expectation for such a file says nothing
  // about the other fields.
  if (!i.riff_wave) return "not RIFF";
  std::string s = "fmt ";
  if (i.has_format) {
    // The first number is the tag as stored, the one in brackets the format it stands for. They
    // differ for extensible files: 32-bit float gives "65534 (3)".
    s += std::to_string(i.format_tag) + " (" + std::to_string(i.format) +
         ") " + std::to_string(i.channels) + "ch " +
         std::to_string(i.bits_per_sample) + "bit " +
         std::to_string(i.sample_rate) + "Hz align " +
         std::to_string(i.block_align);
  } else {
    // The fault is empty when there is no format chunk at all, which gives "fmt none: ;". It has
    // text when a chunk was there but could not be used.
    s += "none: " + i.format_fault;
  }
  s += "; data ";
  if (i.has_data) {
    // Shows the bytes there are before the bytes the chunk header claims, so a data chunk cut off
    // by the end of the file reads "100 of 100000".
    s += "at " + std::to_string(i.data_offset) + ", " +
         std::to_string(i.data_length) + " of " +
         std::to_string(i.data_declared);
  } else {
    s += "none: " + i.fault;
  }
  return s;
}

// Appends bytes to a file that is already built, without touching its RIFF length. That is how the
// table gets a data chunk with a pad byte other than 0, and chunk headers that stop halfway. The
// inspection is expected to find such chunks although the RIFF length does not cover them.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Passes the bytes as the whole file: its length is known and nothing follows them. Tests of
// partly read files call InspectWav directly with another length.
WavInfo Inspect(const Bytes& file) { return InspectWav(file, file.size()); }

// Each row gives a file, its Summary line and its complete list of warnings. As an example, take
// 16-bit stereo with a 24-byte LIST chunk before 100,000 data bytes. The samples start at 68, so
// 24 header bytes use up part of the window and 21,846 - 24 = 21,822 sample bytes remain. At 4
// bytes a frame that is 5,455 whole frames of 25,000, so 19,545 are cut, or 0.443 s at 44,100 Hz.
TEST(InspectWavTest, TableOfFiles) {
  // A LIST chunk of 16 bytes, as sox writes it: INFO, ISFT "sox".
  const Bytes list =
      Chunk("LIST", Text(std::string("INFOISFT\x04\0\0\0sox\0", 16)));
  struct Case {
    const char* name;
    // Literals with zero bytes inside are passed with an explicit length, since std::string would
    // otherwise stop at the first zero. A wrong count would silently change the file under test.
    Bytes file;
    std::string summary;
    // The whole vector is compared, so the order of the warnings counts as well as their words,
    // and an empty list means that no warning may appear. A missing data chunk, for example, is
    // reported before a missing format chunk.
    std::vector<std::string> warnings;
  } cases[] = {
      {"plain 8-bit mono", PlainWav(Ramp(100)),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 100 of 100", {}},
      {"plain, an odd count of samples: its pad byte is played as a click",
       PlainWav(Ramp(5)),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 5 of 5",
       {"'f' has an odd number of sample bytes: the pad byte after them "
        "(byte 49, value 0) is played as a click"}},
      {"a pad byte of 128 is silence, no click",
       Concat(Riff({Fmt(1, 1, 8000, 8)}), Text(std::string("data\3\0\0\0abc\x80", 12))),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 3 of 3", {}},
      {"an odd count of samples longer than fits: the pad byte is not played",
       PlainWav(Ramp(30001)),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 30001 of 30001",
       {"'f' holds 30,001 samples, the image takes 21,846: 8,155 (1.019 s) "
        "are cut"}},
      {"an odd count of samples with a chunk after their pad byte",
       Riff({Fmt(1, 1, 8000, 8), Data(Ramp(5)), list}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 5 of 5",
       {"'f' has an odd number of sample bytes: the pad byte after them "
        "(byte 49, value 0) is played as a click",
        "'f' has 25 bytes after its samples that the image plays as sound"}},
      {"8-bit mono, longer than fits", PlainWav(Ramp(30000)),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 30000 of 30000",
       {"'f' holds 30,000 samples, the image takes 21,846: 8,154 (1.019 s) "
        "are cut"}},
      {"16-bit stereo",
       Riff({Fmt(1, 2, 44100, 16), Data(Ramp(4000))}),
       "fmt 1 (1) 2ch 16bit 44100Hz align 4; data at 44, 4000 of 4000",
       {"'f' is 16-bit stereo PCM, not 8-bit mono PCM: its bytes are taken "
        "as 8-bit mono samples"}},
      {"16-bit stereo, a LIST chunk before data, longer than fits",
       Riff({Fmt(1, 2, 44100, 16), list, Data(Ramp(100000))}),
       "fmt 1 (1) 2ch 16bit 44100Hz align 4; data at 68, 100000 of 100000",
       {"'f' is 16-bit stereo PCM, not 8-bit mono PCM: its bytes are taken "
        "as 8-bit mono samples",
        "'f' has its samples at byte 68, not 44: 24 header bytes are played "
        "as sound",
        "'f' holds 25,000 samples, the image takes 5,455: 19,545 (0.443 s) "
        "are cut"}},
      {"extensible 8-bit mono PCM",
       Riff({ExtensibleFmt(1, 1, 8000, 8), Data(Ramp(10))}),
       "fmt 65534 (1) 1ch 8bit 8000Hz align 1; data at 68, 10 of 10",
       {"'f' has its samples at byte 68, not 44: 24 header bytes are played "
        "as sound"}},
      {"extensible 32-bit float stereo",
       Riff({ExtensibleFmt(3, 2, 48000, 32), Data(Ramp(80))}),
       "fmt 65534 (3) 2ch 32bit 48000Hz align 8; data at 68, 80 of 80",
       {"'f' is 32-bit stereo IEEE float (extensible), not 8-bit mono PCM: "
        "its bytes are taken as 8-bit mono samples",
        "'f' has its samples at byte 68, not 44: 24 header bytes are played "
        "as sound"}},
      {"odd-length chunk with its pad byte before data",
       Riff({Fmt(1, 1, 8000, 8), Chunk("fact", Text("abc")), Data(Ramp(10))}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 56, 10 of 10",
       {"'f' has its samples at byte 56, not 44: 12 header bytes are played "
        "as sound"}},
      {"a chunk after short samples",
       Riff({Fmt(1, 1, 8000, 8), Data(Ramp(100)), list}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 100 of 100",
       {"'f' has 24 bytes after its samples that the image plays as sound"}},
      {"data before the format",
       Riff({Data(Ramp(10)), Fmt(1, 1, 8000, 8)}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 20, 10 of 10",
       {"'f' has its samples at byte 20, not 44: its first 10 sample bytes "
        "are left out",
        "'f' has 10 bytes after its samples that the image plays as sound"}},
      {"data length past the end of the file",
       Riff({Fmt(1, 1, 8000, 8), Data(Ramp(100), 100000)}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 100 of 100000", {}},
      {"data length unknown (0xFFFFFFFF), longer than fits",
       Riff({Fmt(1, 1, 8000, 8), Data(Ramp(22000), 0xFFFFFFFF)}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data at 44, 22000 of 4294967295",
       {"'f' holds 22,000 samples, the image takes 21,846: 154 (0.019 s) are "
        "cut"}},
      {"a chunk length past the end of the file",
       Riff({Fmt(1, 1, 8000, 8), Chunk("LIST", Ramp(10), 5000)}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data none: chunk 'LIST' at byte "
       "36 claims 5,000 bytes, past the end of the file",
       {"'f' has no data chunk (chunk 'LIST' at byte 36 claims 5,000 bytes, "
        "past the end of the file): its bytes from 44 on are taken as "
        "samples"}},
      {"a format chunk too short",
       Riff({Chunk("fmt ", Ramp(14)), Data(Ramp(10))}),
       "fmt none: the format chunk has 14 bytes, fewer than 16; data at 42, "
       "10 of 10",
       {"'f' has no usable format chunk (the format chunk has 14 bytes, "
        "fewer than 16): its samples are taken as 8-bit mono PCM",
        "'f' has its samples at byte 42, not 44: its first 2 sample bytes "
        "are left out"}},
      {"no format chunk, no data chunk", Riff({list}),
       "fmt none: ; data none: no data chunk before the end of the file",
       {"'f' has no data chunk (no data chunk before the end of the file): "
        "its bytes from 44 on are taken as samples",
        "'f' has no usable format chunk: its samples are taken as 8-bit mono "
        "PCM"}},
      {"a chunk id of unprintable bytes, cut short",
       Concat(Riff({Fmt(1, 1, 8000, 8)}), Bytes{0x01, '\'', 0xFF, 'x', 9, 0}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data none: the file ends inside "
       "the chunk header at byte 36",
       {"'f' has no data chunk (the file ends inside the chunk header at "
        "byte 36): its bytes from 44 on are taken as samples"}},
      {"a chunk id of unprintable bytes",
       Concat(Riff({Fmt(1, 1, 8000, 8)}),
              Bytes{0x01, '\'', 0xFF, 'x', 9, 0, 0, 0, 1, 2}),
       "fmt 1 (1) 1ch 8bit 8000Hz align 1; data none: chunk '\\x01\\x27\\xFFx' "
       "at byte 36 claims 9 bytes, past the end of the file",
       {"'f' has no data chunk (chunk '\\x01\\x27\\xFFx' at byte 36 claims 9 "
        "bytes, past the end of the file): its bytes from 44 on are taken as "
        "samples"}},
      {"not a WAV at all", Text("just some text, no header"), "not RIFF",
       {"'f' is not a RIFF/WAVE file: its bytes from 44 on are taken as "
        "samples"}},
      {"big-endian RIFX",
       Concat(Text(std::string("RIFX\0\0\0\0WAVE", 12)), Ramp(40000)),
       "not RIFF",
       {"'f' is not a RIFF/WAVE file: its bytes from 44 on are taken as "
        "samples",
        "'f' has 40,012 bytes, the image takes bytes 44 to 21,889: 18,122 "
        "bytes are cut"}},
      {"empty", {}, "not RIFF",
       {"'f' is not a RIFF/WAVE file: its bytes from 44 on are taken as "
        "samples"}},
  };
  for (const Case& c : cases) {
    WavInfo info = Inspect(c.file);
    EXPECT_EQ(Summary(info), c.summary) << c.name;
    // The name "f" is what the expected warnings quote. The row's name is added to a failure
    // because the loop runs every row under the same two lines.
    EXPECT_EQ(InputWarnings(info, "f"), c.warnings) << c.name;
  }
}

TEST(InspectWavTest, ChunksAreListedInFileOrder) {
  Bytes file = Riff({Fmt(1, 1, 8000, 8), Chunk("LIST", Ramp(5)),
                     Data(Ramp(3))});
  WavInfo info = Inspect(file);
  ASSERT_EQ(info.chunks.size(), 3u);
  EXPECT_EQ(info.chunks[0].id, "fmt ");
  EXPECT_EQ(info.chunks[1].id, "LIST");
  // The offset is that of the chunk's header, not of its body: 12 bytes of RIFF header and 24 of
  // format chunk come before it.
  EXPECT_EQ(info.chunks[1].offset, 36u);
  // The length is the stored one, without the pad byte that follows the 5 bytes.
  EXPECT_EQ(info.chunks[1].length, 5u);
  EXPECT_EQ(info.chunks[2].id, "data");
  // The pad byte does count in finding the next chunk: 36 + 8 + 5 + 1 = 50.
  EXPECT_EQ(info.chunks[2].offset, 50u);
}

// Every prefix of a file, as a file of its own and as the first bytes of
// the whole file: nothing is read past the bytes given (the sanitizer build
// would see it), and what is found agrees with the bytes there are.
TEST(InspectWavTest, TruncatedAtEveryLength) {
  // A 48-byte format chunk and an odd-length LIST chunk put boundaries of several kinds before the
  // data, so the loop cuts the file inside headers, bodies and a pad byte.
  const Bytes full = Riff({ExtensibleFmt(1, 1, 8000, 8),
                           Chunk("LIST", Ramp(7)), Data(Ramp(50))});
  // RIFF header, format chunk with its header, LIST chunk with header and pad byte, then the
  // header of the data chunk.
  const std::uint64_t data_at = 12 + 48 + 16 + 8;  // 84
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // A copy of exactly n bytes rather than a view into the full file, so that a read past the end
    // does not quietly find the real next byte.
    const Bytes prefix(full.begin(), full.begin() + n);
    WavInfo cut = Inspect(prefix);
    EXPECT_EQ(cut.riff_wave, n >= 12) << n;
    // The format counts as found once its whole body is there: 12 + 8 + 40 = 60. With 59 bytes it
    // does not.
    EXPECT_EQ(cut.has_format, n >= 60) << n;
    // For the data chunk its header is enough. At n = 84 it is found with a length of 0.
    EXPECT_EQ(cut.has_data, n >= data_at) << n;
    if (cut.has_data) {
      EXPECT_EQ(cut.data_offset, data_at);
      EXPECT_EQ(cut.data_length, n - data_at) << n;
    }
    // A RIFF file without a data chunk has to say why, because the warning quotes this fault.
    if (cut.riff_wave && !cut.has_data) {
      EXPECT_NE(cut.fault, "") << n;
    }
    // Even the complete file earns a warning, since its samples start at byte 84 and not at 44.
    EXPECT_FALSE(InputWarnings(cut, "f").empty()) << n;
    EXPECT_NE(InputReport(cut, "f"), "");

    // The same bytes again, now as the start of a longer file whose length is known.
    WavInfo head = InspectWav(prefix, full.size());
    EXPECT_EQ(head.has_data, n >= data_at) << n;
    EXPECT_EQ(head.file_length, full.size());
    if (head.has_data) {
      // Measured against the length of the file, not the bytes in hand: at n = 84 no sample has
      // been read, yet the length is already 50.
      EXPECT_EQ(head.data_length, 50u);
    }
  }
  // Worked faults at some lengths.
  struct Case {
    // The lengths fall on different kinds of cut. At 12 the file ends exactly between chunks, so
    // no header is broken. At 15 the header begun at byte 12 has 3 of its 8 bytes. At 70 the LIST
    // body, bytes 68 to 74, is cut, and at 80 the data header, bytes 76 to 83.
    std::size_t length;
    std::string fault;
  } cases[] = {
      {12, "no data chunk before the end of the file"},
      {15, "the file ends inside the chunk header at byte 12"},
      {30, "chunk 'fmt ' at byte 12 claims 40 bytes, past the end of the file"},
      {70, "chunk 'LIST' at byte 60 claims 7 bytes, past the end of the file"},
      {80, "the file ends inside the chunk header at byte 76"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Inspect(Bytes(full.begin(), full.begin() + c.length)).fault,
              c.fault)
        << c.length;
  }
  // With the same 70 bytes as above but a longer file behind them, the LIST chunk does not run
  // past the end. The fault may then speak of the bytes read and not of the file.
  EXPECT_EQ(InspectWav(Bytes(full.begin(), full.begin() + 70), full.size())
                .fault,
            "no data chunk in the first 70 bytes read");
  // The format body reaches to byte 60, so 30 bytes of a longer file show where it is but not what
  // it holds.
  EXPECT_EQ(InspectWav(Bytes(full.begin(), full.begin() + 30), full.size())
                .format_fault,
            "the format chunk lies past the first 30 bytes read");
}

// Without a length the bytes read are a lower bound. The warning must then say "at least" for both
// counts: 30,000 samples held, and 30,000 - 21,846 = 8,154 cut.
TEST(InspectWavTest, FileOfUnknownLengthCountsAtLeastWhatWasRead) {
  Bytes head = PlainWav(Ramp(30000));
  WavInfo info = InspectWav(head, std::nullopt);
  EXPECT_FALSE(info.length_known);
  EXPECT_EQ(info.file_length, head.size());
  EXPECT_EQ(InputWarnings(info, "f"),
            std::vector<std::string>{
                "'f' holds at least 30,000 samples, the image takes 21,846: "
                "at least 8,154 (1.019 s) are cut"});
}

// In the stereo row the samples start at byte 58, so 14 header bytes are taken and 21,832 sample
// bytes fit. That makes 5,458 frames of 4 bytes. The other 168 bytes are 42 frames, and 5,458 + 42
// gives the 5,500 in the file.
TEST(ImageUseTest, CountsAddUp) {
  struct Case {
    const char* name;
    Bytes file;
    // Filled by position, in the order in which the text lambda below prints the fields.
    // Reordering the struct's members would shift these numbers.
    ImageUse want;
  } cases[] = {
      {"plain, short", PlainWav(Ramp(100)),
       {100, 21746, 0, 0, 0, 0, 100, 100, 0}},
      {"plain, long", PlainWav(Ramp(30000)),
       {21846, 0, 0, 0, 0, 8154, 30000, 21846, 8154}},
      {"16-bit stereo behind a LIST chunk",
       Riff({Fmt(1, 2, 44100, 16), Chunk("LIST", Ramp(6)), Data(Ramp(22000))}),
       {21846, 0, 14, 0, 0, 168, 5500, 5458, 42}},
      {"header only", Bytes(44, 0), {0, 21846, 0, 0, 0, 0, 0, 0, 0}},
      {"not a WAV", Bytes(30000, 1),
       {21846, 0, 0, 0, 0, 8110, 29956, 21846, 8110}},
  };
  // Comparing as text shows all nine numbers in a failure and needs no comparison operator for
  // ImageUse.
  auto text = [](const ImageUse& u) {
    return std::to_string(u.taken) + " " + std::to_string(u.padded) + " " +
           std::to_string(u.header_bytes) + " " +
           std::to_string(u.trailing_bytes) + " " +
           std::to_string(u.skipped_bytes) + " " +
           std::to_string(u.cut_bytes) + " " + std::to_string(u.file_frames) +
           " " + std::to_string(u.image_frames) + " " +
           std::to_string(u.cut_frames);
  };
  for (const Case& c : cases) {
    ImageUse got = ComputeImageUse(Inspect(c.file));
    EXPECT_EQ(text(got), text(c.want)) << c.name;
    // Holds for every input, empty or too long: samples taken and silence added fill the image
    // exactly.
    EXPECT_EQ(got.taken + got.padded, kSampleCount) << c.name;
  }
}

// With the gadget's rate given, a file recorded at another rate is played
// too slow or too fast, and says by how much.
TEST(InputWarningsTest, RateOfTheGadget) {
  struct Case {
    std::uint32_t file_rate;
    // The rates made from a clock agree with one sample per 1,536 clock cycles: 12,288,000 / 1,536
    // = 8,000 and 1,000,000 / 1,536 = 651.04.
    GadgetRate gadget;
    std::string warning;  // "" for none
  } cases[] = {
      {22050, {8000, std::nullopt},
       "'f' is recorded at 22,050 Hz, played at 8,000 Hz: 2.76 times too "
       "slow"},
      {44100, RateOfClock(12288000),
       "'f' is recorded at 44,100 Hz, played at 8,000 Hz: 5.51 times too "
       "slow"},
      {4000, {8000, std::nullopt},
       "'f' is recorded at 4,000 Hz, played at 8,000 Hz: 2.00 times too "
       "fast"},
      {8000, RateOfClock(12288000), ""},
      // The header holds whole hertz: 651 Hz is the rate of a 1 MHz clock.
      {651, RateOfClock(1000000), ""},
      {650, RateOfClock(1000000),
       "'f' is recorded at 650 Hz, played at 651.04 Hz: 1.002 times too fast"},
  };
  for (const Case& c : cases) {
    // A short plain file gives no other warning, so whatever appears is due to the rate.
    WavInfo info = Inspect(Riff({Fmt(1, 1, c.file_rate, 8), Data(Ramp(100))}));
    std::vector<std::string> want;
    // No expected text means an empty list, not a list holding an empty string.
    if (!c.warning.empty()) want.push_back(c.warning);
    EXPECT_EQ(InputWarnings(info, "f", c.gadget), want) << c.file_rate;
    // Without the gadget's rate there is nothing to compare with, so the same file must pass
    // without a warning.
    EXPECT_TRUE(InputWarnings(info, "f").empty()) << c.file_rate;
  }
}

// The play time is the full 21,846 samples over the rate in use, however short the file: 21,846 /
// 11,025 = 1.981 s. With no gadget given, the file's own 8,000 Hz is used.
TEST(InputReportTest, PlayTimeAtTheGadgetsRate) {
  const Bytes file = PlainWav(Ramp(100));
  struct Case {
    std::optional<GadgetRate> gadget;
    std::string line;
  } cases[] = {
      {std::nullopt, "image plays:     21,846 samples, 2.731 s at 8,000 Hz\n"},
      {GadgetRate{11025, std::nullopt},
       "image plays:     21,846 samples, 1.981 s at 11,025 Hz, the gadget's "
       "rate\n"},
      {RateOfClock(1000000),
       "image plays:     21,846 samples, 33.555 s at 651.04 Hz, the gadget's "
       "rate (clock 1,000,000 Hz)\n"},
  };
  for (const Case& c : cases) {
    const std::string report = InputReport(Inspect(file), "f", c.gadget);
    // The expected line includes its line break, so extra words after the rate would make the
    // search fail.
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
}

// The whole report, so any change to its wording or spacing shows up here. The file is 12 + 24 +
// 14 + 8 + 22,000 = 22,058 bytes long. With no gadget's rate, all times use the file's 44,100 Hz:
// 5,500 frames last 0.125 s and the image's 21,846 samples 0.495 s.
TEST(InputReportTest, WorkedReport) {
  Bytes file = Riff({Fmt(1, 2, 44100, 16), Chunk("LIST", Ramp(6)),
                     Data(Ramp(22000))});
  EXPECT_EQ(InputReport(Inspect(file), "song.wav"),
            "file:            song.wav, 22,058 bytes\n"
            "container:       RIFF/WAVE\n"
            "chunks:          'fmt ' at 12 (16 bytes), 'LIST' at 36 (6 bytes), "
            "'data' at 50 (22,000 bytes)\n"
            "format:          PCM, 2 channels, 16 bits per sample, 44,100 Hz\n"
            "samples start:   byte 58\n"
            "data chunk:      22,000 bytes\n"
            "samples in file: 5,500 (0.125 s)\n"
            "image takes:     21,846 input bytes as samples, bytes 44 to "
            "21,889\n"
            "  header bytes:  14\n"
            "  after samples: 0\n"
            "  cut:           42 samples (0.001 s)\n"
            "  silence:       0 samples\n"
            "image holds:     5,458 of its samples (0.124 s)\n"
            "image plays:     21,846 samples, 0.495 s at 44,100 Hz\n"
            "warnings:        3\n"
            "  'song.wav' is 16-bit stereo PCM, not 8-bit mono PCM: its bytes "
            "are taken as 8-bit mono samples\n"
            "  'song.wav' has its samples at byte 58, not 44: 14 header bytes "
            "are played as sound\n"
            "  'song.wav' holds 5,500 samples, the image takes 5,458: 42 "
            "(0.001 s) are cut\n");
}

}  // namespace
}  // namespace flash
