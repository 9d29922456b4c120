// The main window on POSIX: "Busy..." is on the screen while the Convert
// command writes the image, with the image going into a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/testing/main_window.h"

namespace {

using unit1::testing::Bytes;
using unit1::testing::MainWindowTest;
using unit1::testing::SampleWav;

TEST_F(MainWindowTest, BusyIsOnTheScreenWhileTheImageIsWritten) {
  // The image goes into a FIFO, so the conversion holds the window's thread
  // until this test's reader takes it: meanwhile the screen is read.
  const std::string fifo = Path("chip.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const TScreenRect on_screen = ScreenRectOf(Form1->Edit_Status);
  Bytes during, image;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);  // opens once the writer has
    during = ScreenPixels(on_screen);
    image.assign(std::istreambuf_iterator<char>(in), {});
  });
  TDialogUser script;
  script.TypeFileName(input_)
      .TypeFileName(fifo)
      .Answer(TDialogUser::Yes);  // it exists
  ClickConvert();
  reader.join();
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(flash::testing::Difference(image, flash::testing::ReferenceImage(SampleWav())), "");

  Bytes ready = ScreenPixels(on_screen);
  Form1->Edit_Status->SetText("Busy...");
  Application->ProcessMessages();
  Bytes busy = ScreenPixels(on_screen);
  ASSERT_FALSE(busy.empty());
  EXPECT_NE(busy, ready);
  EXPECT_TRUE(during == busy) << "the screen did not show \"Busy...\" during the conversion";
}

}  // namespace
