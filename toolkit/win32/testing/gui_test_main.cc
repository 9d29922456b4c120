// Main of the tests that show windows on Windows: the application object
// set up as the toolkit's start-up does.
#include <gtest/gtest.h>

#include "toolkit/forms.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result;
  {
    TApplication application(nullptr);
    Application = &application;
    result = RUN_ALL_TESTS();
    Application = nullptr;
  }
  return result;
}
