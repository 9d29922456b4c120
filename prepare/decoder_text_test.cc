// What the decoders print while they decode: taken from standard error,
// and told as warnings.
#include "prepare/decoder_text.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/testing/file.h"

namespace prepare {
namespace {

// mpg123's texts, as it prints them while libsndfile reads an MP3 file.
TEST(DecoderWarningsTest, NotesOfADamagedStreamAreOneWarning) {
  // Ends just before the number, so each case appends its own offset, as "1045.\n"; the digits are
  // read up to the full stop. The line also begins with "Note: ", so DecoderWarnings has to test
  // for the header before its branch that drops other notes.
  const std::string header = "Note: Illegal Audio-MPEG-Header 0x55555555 at offset ";
  // Matches only the branch for plain notes, so it adds nothing to the warnings expected below.
  const std::string resync = "Note: Trying to resync...\n";
  // Holds "] error: " as well as "] error: Giving up", so the narrower test must come first or
  // this would count as a faulty frame. Its "1024 bytes" is not added to the skipped bytes, which
  // are read only after "Note: Skipped ".
  const std::string gave_up =
      "[src/libmpg123/parse.c:wetwork():1406] error: Giving up resync after "
      "1024 bytes - your stream is not nice... (maybe increasing resync "
      "limit could help).\n";
  const std::string xing =
      "Warning: Xing stream size off by more than 1%, fuzzy seeking may be "
      "even more fuzzy than by design!\n";
  // Each such line counts as one faulty frame and gives no offset, so on its own it yields a
  // warning that names no byte.
  const std::string bad_frame =
      "[src/libmpg123/layer3.c:III_get_side_info():202] error: big_values too large!\n";
  struct Case {
    const char* name;
    std::string text;
    // In the order returned: the damage first, then the unknown text.
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing", "", {}},
      {"a file cut short: the size of its Xing frame is off", xing, {}},
      {"junk in one place", header + "1045.\n" + resync + "Note: Skipped 104 bytes in input.\n",
       {"'f' is damaged at byte 1,045: the MPEG decoder skipped 104 bytes "
        "that are no MPEG audio"}},
      {"junk in two places, faulty frames",
       header + "1045.\n" + resync + "Note: Skipped 104 bytes in input.\n" +
           bad_frame + header + "2045.\n" + resync +
           "Note: Skipped 1104 bytes in input.\n" + bad_frame,
       {"'f' is damaged in 2 places from byte 1,045 on: the MPEG decoder "
        "skipped 1,208 bytes that are no MPEG audio and could not decode 2 "
        "of its frames whole"}},
      {"junk to the end", header + "2090.\n" + resync +
           "Note: Hit end of (available) data during resync.\n",
       {"'f' is damaged at byte 2,090: the MPEG decoder found no MPEG audio "
        "from byte 2,090 to the end"}},
      {"given up", xing + header + "2090.\n" + resync +
           "Note: Skipped 1024 bytes in input.\n" + gave_up,
       {"'f' is damaged at byte 2,090: the MPEG decoder skipped 1,024 bytes "
        "that are no MPEG audio and gave up on the rest"}},
      {"faulty frames only", bad_frame + bad_frame + bad_frame,
       {"'f' is damaged: the MPEG decoder could not decode 3 of its frames whole"}},
      {"what it only notes", "Note: Could be a BMP album art.\nNote: Skipped ID3v1 tag.\n", {}},
      // Text that is not known is told as it is, terminal controls escaped.
      {"text of its own, line ends of Windows",
       "\r\nWarning: Big change (MPEG version, layer, rate). Frankenstein "
       "stream?\r\nsomething \x1B[31melse\n",
       {"the decoder of 'f' says: Warning: Big change (MPEG version, layer, "
        "rate). Frankenstein stream? (and 1 line more)"}},
      {"damage and text of its own",
       header + "7.\n" + resync + "Note: Skipped 3 bytes in input.\nsomething \x1B[31melse",
       {"'f' is damaged at byte 7: the MPEG decoder skipped 3 bytes that are "
        "no MPEG audio",
        "the decoder of 'f' says: something \\x1B[31melse"}},
  };
  for (const Case& c : cases) {
    // In the case of two places, the offsets 1045 and 2045 give 2 places from byte 1,045, and 104
    // + 1104 gives the 1,208 bytes skipped.
    EXPECT_EQ(DecoderWarnings(c.text, "f"), c.warnings) << c.name;
  }
}

// What is printed on stderr meanwhile is taken, and only that: before and
// after it, standard error is where it was.
class DecoderTextTest : public flash::testing::FolderTest {};

TEST_F(DecoderTextTest, TakesWhatIsPrintedMeanwhile) {
  // Descriptor 2 is pointed at this file for the test, so that whatever DecoderText leaves alone
  // can be read back.
  const std::string log = Path("stderr.txt");
  std::fflush(stderr);
#ifdef _WIN32
  const int file = _open(log.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  const int saved = _dup(2);
  // On success _dup2 returns 0, where the POSIX dup2 below returns the new descriptor, 2.
  ASSERT_EQ(_dup2(file, 2), 0);
  _close(file);
#else
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = dup(2);
  ASSERT_EQ(dup2(file, 2), 2);
  // Descriptor 2 now keeps the file open by itself.
  close(file);
#endif
  std::fputs("before\n", stderr);
  // Declared outside the block so that they outlive `text`, whose destructor calls Take() once
  // more and finds nothing left to do.
  std::string taken, again;
  {
    DecoderText text;
    std::fputs("Note: Trying to resync...\n", stderr);
    // More than a pipe holds, on Windows.
    for (int i = 0; i < 2000; ++i) std::fprintf(stderr, "line %d of the decoder\n", i);
#ifndef _WIN32
    // On Linux what is written to the descriptor itself is not taken.
    ASSERT_EQ(write(2, "direct\n", 7), 7);
#endif
    taken = text.Take();
    again = text.Take();
  }
  std::fputs("after\n", stderr);
  // Flushed while descriptor 2 is still the file; text left in a buffer would otherwise go to the
  // restored standard error.
  std::fflush(stderr);
#ifdef _WIN32
  _dup2(saved, 2);
  _close(saved);
#else
  dup2(saved, 2);
  close(saved);
#endif
  std::string expected = "Note: Trying to resync...\n";
  for (int i = 0; i < 2000; ++i) {
    expected += "line " + std::to_string(i) + " of the decoder\n";
  }
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(again, "");
  const std::vector<std::uint8_t> shown = flash::testing::ReadFile(log);
#ifdef _WIN32
  EXPECT_EQ(std::string(shown.begin(), shown.end()), "before\nafter\n");
#else
  // The direct write goes to descriptor 2, still the file, while stderr is the stream in memory;
  // hence it lands between the two and is missing from `taken`.
  EXPECT_EQ(std::string(shown.begin(), shown.end()), "before\ndirect\nafter\n");
#endif
}

}  // namespace
}  // namespace prepare
