// The main window on the screen, created as the entry creates it, for the
// tests of what a person sees and does with it.
#ifndef WZC_APP_TESTING_MAIN_WINDOW_H_
#define WZC_APP_TESTING_MAIN_WINDOW_H_

#include <string>
#include <vector>

#include "app/Unit1.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "toolkit/testing/user.h"

namespace unit1::testing {

using Bytes = std::vector<std::uint8_t>;

// A WAV file's worth of bytes: a 44-byte header and a rising ramp.
inline Bytes SampleWav() {
  Bytes wav(44, 0);
  wav[0] = 'R', wav[1] = 'I', wav[2] = 'F', wav[3] = 'F';
  for (int i = 0; i < 600; ++i) wav.push_back(static_cast<std::uint8_t>(i * 7));
  return wav;
}

class MainWindowTest : public flash::testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    input_ = Path("song.wav");
    flash::testing::WriteFile(input_, SampleWav());
    saved_ = Application;
    Application = &app_;
    Application->CreateForm(classid<TForm1>, &Form1);
    Form1->Show();
    ASSERT_TRUE(WaitUntilActive(Form1));
  }
  void TearDown() override {
    Application = saved_;
    FolderTest::TearDown();
  }

  std::string Status() const { return Form1->Edit_Status->GetText().str(); }
  void ClickConvert() { Click(Form1->Button1); }
  std::vector<std::string> Files() const {
    const auto names = Listing();
    return {names.begin(), names.end()};
  }
  std::string ImageDifference(const std::string& image, const Bytes& input) const {
    return flash::testing::Difference(flash::testing::ReadFile(image),
                                      flash::testing::ReferenceImage(input));
  }

  std::string input_;
  TApplication app_{nullptr};
  TApplication* saved_ = nullptr;
};

}  // namespace unit1::testing

#endif  // WZC_APP_TESTING_MAIN_WINDOW_H_
