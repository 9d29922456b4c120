// Main of the tests that show windows: runs them on a real X server through
// Qt's xcb platform, with an application object as Application, as in the
// toolkit's start-up but without a title.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "toolkit/backend.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QApplication qt(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "these tests need an X server (platform xcb), not %s\n",
                 qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  return WithApplication([] { return RUN_ALL_TESTS(); });
}
