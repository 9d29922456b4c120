// The main window as a person sees and uses it, on a real X server: its
// look, and the Convert command through the real file dialogs.
#include "app/Unit1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "convert/image_testing.h"
#include "toolkit/qt_bridge.h"
#include "toolkit/testing/modal_script.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A WAV file's worth of bytes: a 44-byte header and a rising ramp.
Bytes SampleWav() {
  Bytes wav(44, 0);
  wav[0] = 'R', wav[1] = 'I', wav[2] = 'F', wav[3] = 'F';
  for (int i = 0; i < 600; ++i) wav.push_back(static_cast<std::uint8_t>(i * 7));
  return wav;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("unit1_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_ = Path("song.wav");
    WriteFile(input_, SampleWav());
    saved_ = Application;
    Application = &app_;
    Application->CreateForm(classid<TForm1>, &Form1);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form1)));
  }
  void TearDown() override {
    Application = saved_;
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Status() const { return Form1->Edit_Status->GetText().str(); }
  void ClickConvert() { QTest::mouseClick(WidgetOf(Form1->Button1), Qt::LeftButton); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ImageDifference(const std::string& image, const Bytes& input) const {
    return flash::testing::Difference(ReadFile(image),
                                      flash::testing::ReferenceImage(input));
  }

  fs::path dir_;
  std::string input_;
  TApplication app_{nullptr};
  TApplication* saved_ = nullptr;
};

QRect Rect(TControl* control) { return WidgetOf(control)->geometry(); }

TEST_F(MainWindowTest, LooksAsDescribed) {
  QWidget* window = WidgetOf(Form1);
  EXPECT_EQ(window->windowTitle(), "WAV Zavarava Converter");
  EXPECT_EQ(Form1->GetText().str(), "WAV Zavarava Converter");
  // No window manager runs here, so the outer frame is the client area.
  EXPECT_EQ(window->frameGeometry(), QRect(410, 269, 350, 228));
  QFontInfo font(window->font());
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_FALSE(font.fixedPitch());

  EXPECT_EQ(Form1->Button1->GetText().str(), "Convert");
  EXPECT_EQ(Rect(Form1->Button1), QRect(88, 56, 75, 25));
  EXPECT_EQ(Form1->Label1->GetText().str(), "Status");
  QWidget* label = WidgetOf(Form1->Label1);
  EXPECT_EQ(label->pos(), QPoint(88, 96));
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance("Status"));
  EXPECT_LE(label->geometry().bottom(), Rect(Form1->Edit_Status).top());
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Rect(Form1->Edit_Status), QRect(88, 112, 73, 21));
  EXPECT_FALSE(static_cast<QLineEdit*>(WidgetOf(Form1->Edit_Status))->isReadOnly());

  // The button has the focus first, Tab goes to the status field and back;
  // the label takes none.
  EXPECT_TRUE(WidgetOf(Form1->Button1)->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(WidgetOf(Form1->Edit_Status)->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(WidgetOf(Form1->Button1)->hasFocus());
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);

  EXPECT_EQ(Form1->OpenDialog1->GetFilter().str(), "WAV (*.wav)|*.wav");
  EXPECT_EQ(Form1->SaveDialog1->GetFilter().str(), "Bin\xC3\xA4rdatei (*.bin)|*.bin");
  EXPECT_EQ(Form1->SaveDialog1->GetDefaultExt().str(), "bin");
  EXPECT_EQ(Form1->SaveDialog1->GetOptions(),
            (TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing}));
  EXPECT_TRUE(Form1->OpenDialog1->GetOptions().empty());

  // Components in the order the description creates them, owned by the form.
  std::vector<std::string> names;
  for (int i = 0; i < Form1->ComponentCount(); ++i) {
    names.push_back(Form1->Components(i)->GetName().str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Label1", "Button1", "Edit_Status",
                                             "OpenDialog1", "SaveDialog1"}));
}

TEST_F(MainWindowTest, ConvertWritesTheImageAndShowsReady) {
  // Typed text is no input: the next run replaces it.
  QTest::keyClicks(WidgetOf(Form1->Edit_Status), "my notes");
  ASSERT_EQ(Status(), "my notes");
  QStringList open_filters, save_filters;
  {
    ModalScript script;
    script
      .Then<QFileDialog>([&](QFileDialog* d) {
        open_filters = d->nameFilters();
        ModalScript::TypeName(input_)(d);
      })
      .Then<QFileDialog>([&](QFileDialog* d) {
        save_filters = d->nameFilters();
        ModalScript::TypeName(Path("image"))(d);  // no extension typed
      });
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(open_filters, QStringList{"WAV (*.wav)"});
  EXPECT_EQ(save_filters, QStringList{QString::fromUtf8("Bin\xC3\xA4rdatei (*.bin)")});
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(Files(), (std::vector<std::string>{"image.bin", "song.wav"}));
  EXPECT_EQ(ImageDifference(Path("image.bin"), SampleWav()), "");

  // A cancelled run leaves "Ready." in place.
  ModalScript cancel;
  cancel.Then<QFileDialog>(ModalScript::Cancel());
  ClickConvert();
  cancel.Settle();
  EXPECT_EQ(cancel.Failure(), "");
  EXPECT_EQ(Status(), "Ready.");
}

TEST_F(MainWindowTest, CancelEndsTheCommandWithNothingChanged) {
  Form1->Edit_Status->SetText("before");
  {
    // Cancel in the open dialog: no save dialog follows.
    ModalScript script;
    script.Then<QFileDialog>(ModalScript::Cancel());
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
  }
  {
    ModalScript script;
    script.Then<QFileDialog>(ModalScript::TypeName(input_))
        .Then<QFileDialog>(ModalScript::Cancel());
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(Files(), std::vector<std::string>{"song.wav"});
  EXPECT_EQ(ReadFile(input_), SampleWav());
}

TEST_F(MainWindowTest, ExistingImageIsReplacedOnlyAfterTheQuestion) {
  WriteFile(Path("old.bin"), Bytes(10, 'x'));
  ModalScript script;
  script.Then<QFileDialog>(ModalScript::TypeName(input_))
      .Then<QFileDialog>(ModalScript::TypeName(Path("old.bin")))
      .Then<QMessageBox>(script.Press(QMessageBox::Yes));
  ClickConvert();
  script.Settle();
  EXPECT_EQ(script.Failure(), "");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_NE(script.Messages()[0].find("old.bin already exists"), std::string::npos);
  EXPECT_EQ(ImageDifference(Path("old.bin"), SampleWav()), "");
  EXPECT_EQ(Status(), "Ready.");
}

TEST_F(MainWindowTest, SameFileInBothDialogsGetsTheImageOfTheOriginal) {
  ModalScript script;
  script.Then<QFileDialog>(ModalScript::TypeName(input_))
      .Then<QFileDialog>(ModalScript::TypeName(input_))
      .Then<QMessageBox>(script.Press(QMessageBox::Yes));
  ClickConvert();
  script.Settle();
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(ImageDifference(input_, SampleWav()), "");
  EXPECT_EQ(Files(), std::vector<std::string>{"song.wav"});
}

TEST_F(MainWindowTest, FailedConversionIsShownAndTheWindowStaysUsable) {
  const std::string missing = Path("vanished.wav");
  ModalScript script;
  script.Then<QFileDialog>(ModalScript::TypeName(missing))
      .Then<QFileDialog>(ModalScript::TypeName(Path("out.bin")))
      .Then<QMessageBox>(script.Press(QMessageBox::Ok))
      .Then<QFileDialog>(ModalScript::TypeName(input_))
      .Then<QFileDialog>(ModalScript::TypeName(Path("out.bin")));
  std::string status_after_error;
  QTimer::singleShot(0, [&] {
    ClickConvert();
    status_after_error = Status();
    ClickConvert();
    Form1->Close();
  });
  Application->Run();  // returns once the window is closed
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(),
            std::vector<std::string>{"cannot open '" + missing +
                                     "' for reading: No such file or directory"});
  EXPECT_EQ(status_after_error, "Busy...");
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(ImageDifference(Path("out.bin"), SampleWav()), "");
}

// The pixels of a part of the screen, read from the X server on a
// connection of its own, so it works while the window's thread is held.
Bytes ScreenPixels(const QRect& r) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, r.x(), r.y(),
                    r.width(), r.height(), ~0u),
      nullptr);
  Bytes pixels;
  if (reply) {
    std::uint8_t* data = xcb_get_image_data(reply);
    pixels.assign(data, data + xcb_get_image_data_length(reply));
    free(reply);
  }
  xcb_disconnect(c);
  return pixels;
}

TEST_F(MainWindowTest, BusyIsOnTheScreenWhileTheImageIsWritten) {
  // The image goes into a FIFO, so the conversion holds the window's thread
  // until this test's reader takes it: meanwhile the screen is read.
  const std::string fifo = Path("chip.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  QWidget* field = WidgetOf(Form1->Edit_Status);
  const QRect on_screen(field->mapToGlobal(QPoint(0, 0)), field->size());
  Bytes during, image;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);  // opens once the writer has
    during = ScreenPixels(on_screen);
    image.assign(std::istreambuf_iterator<char>(in), {});
  });
  ModalScript script;
  script.Then<QFileDialog>(ModalScript::TypeName(input_))
      .Then<QFileDialog>(ModalScript::TypeName(fifo))
      .Then<QMessageBox>(script.Press(QMessageBox::Yes));  // it exists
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
