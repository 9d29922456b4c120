// What the file dialogs become on Qt: a filter as Qt's name filters, the
// options as the QFileDialog's, and Qt's own dialog on every desktop. Run
// once more under GNOME's desktop setting, where Qt loads the GTK platform
// theme.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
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

// Whether Qt loaded the GTK platform theme (qt6-gtk-platformtheme), which
// offers GTK's file dialog in place of Qt's.
bool GtkThemeLoaded() {
  const QString plugin =
      QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqgtk3.so");
  void* loaded = dlopen(QFile::encodeName(plugin).constData(), RTLD_LAZY | RTLD_NOLOAD);
  if (loaded) dlclose(loaded);
  return loaded != nullptr;
}

TEST(TOpenDialog, IsQtsOwnDialogWhereTheDesktopOffersItsOwn) {
  if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME")) {
    ASSERT_TRUE(GtkThemeLoaded()) << "Qt did not load the GTK platform theme under GNOME's "
                                     "setting: is qt6-gtk-platformtheme installed?";
  }
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save dialog" : "open dialog");
    TOpenDialog open(nullptr);
    TSaveDialog save_dialog(nullptr);
    TOpenDialog& dialog = save ? save_dialog : open;
    bool qts_own = false;
    ModalScript script;
    script.Then(TModal::kFileDialog, [&](TModal& d) {
      // The QFileDialog is on the screen itself, with its own widgets; for
      // the desktop's dialog it stays hidden and has none.
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* name = shown ? shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      qts_own = name && name->isVisible() && !shown->testAttribute(Qt::WA_DontShowOnScreen);
      d.Press(TModal::kCancel);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_TRUE(qts_own);
  }
}

}  // namespace
