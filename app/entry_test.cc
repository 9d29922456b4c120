// The program as a process on the window system of its backend: what the
// entry does when the main window cannot be created.
#include <gtest/gtest.h>

#include <string>

#include "app/testing/program.h"

namespace {

// The text with its line ends as "\n", also where standard output is in
// text mode (Windows writes "\r\n").
std::string Lines(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(Entry, ErrorWhileCreatingTheWindowIsShownOnceAndTheExitCodeIs0) {
  struct Case {
    const char* failure;
    const char* shown;
  } cases[] = {
      // Under the program's title, not its file's name.
      {"exception", "display 'WAV Zavarava Converter': the window cannot be built\n"},
      // Anything that is not an Exception is shown with an empty message.
      {"standard", "display 'WAV Zavarava Converter': \n"},
      {"int", "display 'WAV Zavarava Converter': \n"},
  };
  for (const Case& c : cases) {
    TProgram p({FAILING_FORM_PATH, "ignored", "--arguments"},
               {std::string("WZC_FORM_FAILURE=") + c.failure});
    ASSERT_EQ(p.Error(), "");
    std::string out = Lines(p.Output());
    EXPECT_EQ(p.Wait(), 0) << c.failure;
    // One display, and no event loop afterwards: the process has ended.
    EXPECT_EQ(out, c.shown) << c.failure;
  }
}

}  // namespace
