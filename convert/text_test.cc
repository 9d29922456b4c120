/*
 * Checks Quoted, and through it Escaped, against a table of names and the exact text expected for
 * each. The rows go from text kept as it is, through control characters, to each kind of malformed
 * UTF-8, with values on both sides of the limits: C2 9B is escaped as a control, while C2 A0
 * stays.
 */
#include "convert/text.h"

#include <gtest/gtest.h>

#include <string>

namespace flash {
namespace {

// A name in a message never reaches the terminal raw: control characters
// and whatever is not UTF-8 come out as \xNN, every other character as it
// is.
TEST(QuotedTest, EscapesWhatIsNotAPrintableCharacter) {
  struct Case {
    const char* what;
    // Some literals are split because a hex escape takes in every hex digit after it: "\xA9" "c"
    // would otherwise be one escape. The name with a NUL is given its length, 4, or it would end
    // after the first letter.
    std::string name, shown;
  } cases[] = {
      {"plain ASCII", "song.wav", "'song.wav'"},
      {"quotes, backslashes and spaces", "it's a\\b c", "'it's a\\b c'"},
      {"letters beyond ASCII", "r\xC3\xA9" "c \xD0\xB6.wav",
       "'r\xC3\xA9" "c \xD0\xB6.wav'"},
      {"the largest code points", "\xEF\xBF\xBD \xF4\x8F\xBF\xBF",
       "'\xEF\xBF\xBD \xF4\x8F\xBF\xBF'"},
      {"a terminal's escape sequence", "\x1B[31mred\x1B[0m.wav",
       "'\\x1B[31mred\\x1B[0m.wav'"},
      {"line breaks, tab and bell", "a\nb\rc\td\a", "'a\\x0Ab\\x0Dc\\x09d\\x07'"},
      {"a NUL and DEL", std::string("a\0b\x7F", 4), "'a\\x00b\\x7F'"},
      {"C1 controls (CSI)", "\xC2\x9B" "31m \xC2\x80 \xC2\xA0",
       "'\\xC2\\x9B31m \\xC2\\x80 \xC2\xA0'"},
      {"a lone continuation byte", "a\x80" "b", "'a\\x80b'"},
      {"Latin-1, not UTF-8", "\xE4.wav", "'\\xE4.wav'"},
      {"overlong forms", "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF",
       "'\\xC0\\xAF \\xC1\\xBF \\xE0\\x80\\xAF \\xF0\\x80\\x80\\xAF'"},
      {"surrogates", "\xED\xA0\x80 \xED\xBF\xBF",
       "'\\xED\\xA0\\x80 \\xED\\xBF\\xBF'"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80 \xF5\x80\x80\x80 \xFF",
       "'\\xF4\\x90\\x80\\x80 \\xF5\\x80\\x80\\x80 \\xFF'"},
      {"sequences cut off", "\xE2\x82 \xF0\x9F\x8E x\xD0",
       "'\\xE2\\x82 \\xF0\\x9F\\x8E x\\xD0'"},
      {"a lead byte before an escape", "\xC3\x1B", "'\\xC3\\x1B'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quoted(c.name), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace flash
