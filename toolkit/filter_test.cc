/*
 * Checks ParseFilter against two tables: the file types that well-formed filters give, and the
 * exact message for a description without a pattern.
 */
#include "toolkit/filter.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseFilter, GivesOneFileTypePerPairWithItsPatterns) {
  struct Case {
    const char* filter;
    std::vector<TFileType> want;
  } cases[] = {
      {"WAV (*.wav)|*.wav", {{"WAV (*.wav)", {"*.wav"}}}},
      {"Bin\xC3\xA4rdatei (*.bin)|*.bin", {{"Bin\xC3\xA4rdatei (*.bin)", {"*.bin"}}}},
      {"Sound|*.wav;*.wave", {{"Sound", {"*.wav", "*.wave"}}}},
      {" Sound | *.wav ; ;*.wave ", {{"Sound", {"*.wav", "*.wave"}}}},
      {"A (*.a)|*.a|All files|*", {{"A (*.a)", {"*.a"}}, {"All files", {"*"}}}},
      {"", {}},
  };
  // The comparison covers the order of types and patterns too; the filter is printed to tell which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(ParseFilter(c.filter), c.want) << c.filter;
}

TEST(ParseFilter, RejectsADescriptionWithoutAPattern) {
  struct Case {
    const char* filter;
    const char* error;
  } cases[] = {
      {"WAV", "filter 'WAV': 'WAV' has no pattern"},
      {"Bin|", "filter 'Bin|': 'Bin' has no pattern"},
      {"A|*.a|B| ; ", "filter 'A|*.a|B| ; ': 'B' has no pattern"},
  };
  // The last row shows that a good first pair does not save the filter, and that blanks around a
  // ';' do not count as a pattern.
  for (const Case& c : cases) {
    try {
      ParseFilter(c.filter);
      ADD_FAILURE() << c.filter << ": no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message.str(), c.error);
    }
  }
}

}  // namespace
