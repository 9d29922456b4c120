// What the file dialogs become on Qt: a filter as Qt's name filters, and
// the options as the QFileDialog's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/testing/modal.h"
#include "toolkit/testing/modal_script.h"
#include "toolkit/vcl.h"

namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message.str();
  }
  return "(no error)";
}

TEST(NameFilters, TurnFilterStringsIntoOneEntryPerFileType) {
  struct Case {
    const char* filter;
    QStringList want;
  } cases[] = {
      {"WAV (*.wav)|*.wav", {"WAV (*.wav)"}},
      {"Bin\xC3\xA4rdatei (*.bin)|*.bin", {QString::fromUtf8("Bin\xC3\xA4rdatei (*.bin)")}},
      {"Sound|*.wav;*.wave", {"Sound (*.wav *.wave)"}},
      {"A (*.a)|*.a|All files|*", {"A (*.a)", "All files (*)"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFilters(c.filter), c.want) << c.filter;
  EXPECT_EQ(ErrorOf([] { NameFilters("Bin|"); }), "filter 'Bin|': 'Bin' has no pattern");
}

TEST(TSaveDialog, AsksBeforeReplacingOnlyWithOfOverwritePrompt) {
  for (bool prompt : {true, false}) {
    TSaveDialog dialog(nullptr);
    if (prompt) dialog.SetOptions({ofOverwritePrompt});
    bool asks = !prompt;
    ModalScript script;
    script.Then(TModal::kFileDialog, [&](TModal& d) {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      asks = !shown->testOption(QFileDialog::DontConfirmOverwrite);
      d.Press(TModal::kCancel);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(asks, prompt);
  }
}

}  // namespace
