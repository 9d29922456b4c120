// The file dialogs on Qt: QFileDialog, always Qt's own dialog. The one a
// desktop offers through its platform theme (GTK's on GNOME, Xfce, MATE
// and Cinnamon) checks a name typed without its extension before adding
// it, so it would replace an existing file unasked; it matches patterns
// only in their case, and it records each file chosen with the desktop.
#include "toolkit/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QSettings>

#include "toolkit/filter.h"
#include "toolkit/forms.h"
#include "toolkit/qt/qt_bridge.h"

QStringList NameFilters(const AnsiString& filter) {
  QStringList filters;
  for (const TFileType& type : ParseFilter(filter)) {
    QString shown = ToQt(type.description);
    QStringList patterns;
    for (const std::string& p : type.patterns) patterns << ToQt(p);
    QString joined = patterns.join(u' ');
    if (shown.endsWith(u'(' + joined + u')')) {
      filters << shown;
    } else {
      filters << shown + QStringLiteral(" (") + joined + QLatin1Char(')');
    }
  }
  return filters;
}

namespace {

// Qt's file dialog reads its last folder, history and layout from the
// user's Qt settings (QtProject.conf in ~/.config) when it is made, and
// writes them there when it goes. The program keeps nothing from one start
// to the next, so those settings are taken from a folder that cannot exist:
// nothing can be made below /dev/null, so there is nothing to read and
// every write fails.
void KeepNoSettings() {
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
}

}  // namespace

bool TOpenDialog::Execute() {
  KeepNoSettings();
  QWidget* parent = QApplication::activeWindow();
  if (!parent && Application && Application->GetMainForm()) {
    parent = WidgetOf(Application->GetMainForm());
  }
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setObjectName(ToQt(GetName()));
  dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave
                                      : QFileDialog::AcceptOpen);
  dialog.setFileMode(options_.count(ofFileMustExist) ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  QStringList filters = NameFilters(filter_);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(ToQt(default_ext_));
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   !options_.count(ofOverwritePrompt));
  dialog.setSizeGripEnabled(options_.count(ofEnableSizing) != 0);
  if (!file_name_.IsEmpty()) dialog.selectFile(PathToQt(file_name_));

  if (dialog.exec() != QDialog::Accepted) return false;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = PathFromQt(chosen.first());
  return true;
}
