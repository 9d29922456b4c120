/*
 * Pins the conversions between UTF-8 and UTF-16 and the error codes built on the system's
 * messages. Conversions are checked both as a round trip and against fixed code units; refusals
 * arrive as std::system_error, whose code is compared through the same category the last test
 * examines.
 */
#include "convert/windows_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>

namespace flash {
namespace {

TEST(WindowsTextTest, Utf8AndUtf16RoundTrip) {
  const char* texts[] = {
      "", "song.bin", "Kl\xC3\xA4nge/\xC3\xA4\xC3\xB6.wav",
      "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8/\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.wav",
      "\xF0\x9D\x84\x9E clef",  // outside the BMP: a surrogate pair
  };
  for (const char* text : texts) {
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);
  }
  // A round trip alone would also pass if both directions erred alike, so the UTF-16 units are
  // fixed here.
  EXPECT_EQ(WideFromUtf8("\xC3\xA4\xD0\xB7"), L"\u00E4\u0437");
  // U+1D11E less 0x10000 is 0xD11E: its upper ten bits, 0x34, give D834 and its lower ten, 0x11E,
  // give DD1E.
  EXPECT_EQ(WideFromUtf8("\xF0\x9D\x84\x9E"), L"\xD834\xDD1E");
}

TEST(WindowsTextTest, BytesThatAreNotUtf8AreRefused) {
  // In turn: a byte UTF-8 never uses, a sequence cut short, an overlong '/', and an encoded
  // surrogate (U+D800).
  for (const char* bytes : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    try {
      WideFromUtf8(bytes);
      // Without this, input that was accepted would pass unnoticed.
      ADD_FAILURE() << "taken: " << bytes;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), WindowsError(ERROR_NO_UNICODE_TRANSLATION));
      EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
  }
}

// The system's reasons read as one sentence in English without its period
// and line break: Windows and Wine word them each their own way.
TEST(WindowsTextTest, ReasonsAreTheSystemsInEnglish) {
  struct Case {
    DWORD code;
    std::set<std::string> texts;  // Windows's, Wine's
    std::errc portable;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND,
       {"The system cannot find the file specified", "File not found"},
       std::errc::no_such_file_or_directory},
      {ERROR_PATH_NOT_FOUND,
       {"The system cannot find the path specified", "Path not found"},
       std::errc::no_such_file_or_directory},
      {ERROR_ACCESS_DENIED, {"Access is denied", "Access denied"},
       std::errc::permission_denied},
      {ERROR_DISK_FULL,
       {"There is not enough space on the disk", "Disk full"},
       std::errc::no_space_on_device},
  };
  for (const Case& c : cases) {
    std::error_code code = WindowsError(c.code);
    EXPECT_EQ(c.texts.count(code.message()), 1u) << code.message();
    // An errc is a condition, so this equality goes through the category's mapping, not the raw
    // number.
    EXPECT_EQ(code, c.portable) << code.message();
  }
  // A code without system text falls back to its decimal value.
  EXPECT_EQ(WindowsError(0x2BADF00D).message(), "Windows error 732819469");
  SetLastError(0);
  EXPECT_EQ(LastWindowsError(), WindowsError(ERROR_GEN_FAILURE));
}

}  // namespace
}  // namespace flash
