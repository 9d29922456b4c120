#include "convert/temporary_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace flash {
namespace {

// True when `s` is whole UTF-8: no character cut, none left open.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
                  : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(TemporaryNameTest, IsHiddenBesideTheNameAndDiffersEachTime) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string t = TemporaryName("song.bin");
    ASSERT_EQ(t.size(), std::string(".song.bin.12345678.tmp").size()) << t;
    EXPECT_EQ(t.rfind(".song.bin.", 0), 0u) << t;
    EXPECT_EQ(t.substr(t.size() - 4), ".tmp") << t;
    EXPECT_EQ(t.substr(10, 8).find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << t;
    names.insert(t);
  }
  EXPECT_EQ(names.size(), 50u);
}

// A long name is cut to at most 200 bytes, at the start of a character,
// whatever the length of the characters in it.
TEST(TemporaryNameTest, LongNameIsCutBetweenCharacters) {
  struct Case {
    const char* name;
    std::string output;
    std::size_t stem;  // bytes of the name that the temporary name keeps
  } cases[] = {
      {"ASCII, 255 bytes", std::string(255, 'a'), 200},
      {"exactly 200 bytes", std::string(200, 'a'), 200},
      {"two-byte letters (ä)", Repeated("\xC3\xA4", 120), 200},
      {"two-byte letters, one byte off", "a" + Repeated("\xC3\xA4", 120), 199},
      {"three-byte letters (€)", Repeated("\xE2\x82\xAC", 80), 198},
      {"four-byte letters (𝄞)", "a" + Repeated("\xF0\x9D\x84\x9E", 60), 197},
      {"Cyrillic", Repeated("\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA", 30), 200},
  };
  for (const Case& c : cases) {
    std::string t = TemporaryName(c.output);
    ASSERT_EQ(t.size(), 1 + c.stem + 1 + 8 + 4) << c.name;
    EXPECT_EQ(t.substr(1, c.stem), c.output.substr(0, c.stem)) << c.name;
    EXPECT_TRUE(IsUtf8(t)) << c.name;
    EXPECT_LE(t.size(), 255u) << c.name;
  }
}

}  // namespace
}  // namespace flash
