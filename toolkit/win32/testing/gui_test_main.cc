// Main of the tests that show windows on Windows: the application object
// set up as the toolkit's start-up does.
#include <gtest/gtest.h>

#include "toolkit/native.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return WithApplication([] { return RUN_ALL_TESTS(); });
}
