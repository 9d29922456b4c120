// Main of the tests that show windows on Windows: they run with an
// application object as Application, as in the toolkit's start-up but
// without a title.
#include <gtest/gtest.h>

#include "toolkit/backend.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return WithApplication([] { return RUN_ALL_TESTS(); });
}
