#include "toolkit/dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>

#include "toolkit/description.h"
#include "toolkit/forms.h"
#include "toolkit/qt_bridge.h"

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetFilter(const AnsiString& filter) {
  NameFilters(filter);  // throws for a malformed filter
  filter_ = filter;
}

bool TOpenDialog::Execute() {
  QWidget* parent = QApplication::activeWindow();
  if (!parent && Application && Application->GetMainForm()) {
    parent = WidgetOf(Application->GetMainForm());
  }
  QFileDialog dialog(parent);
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

void TOpenDialog::ApplySetting(const TDescriptionSetting& setting) {
  const AnsiString owner = GetName();
  const std::string& name = setting.name;
  if (name == "Filter") {
    SetFilter(TextSetting(owner, setting));
  } else if (name == "DefaultExt") {
    SetDefaultExt(TextSetting(owner, setting));
  } else if (name == "FileName") {
    SetFileName(TextSetting(owner, setting));
  } else if (name == "Options") {
    static const std::pair<const char*, TOpenOption> kNames[] = {
        {"ofOverwritePrompt", ofOverwritePrompt},
        {"ofHideReadOnly", ofHideReadOnly},
        {"ofEnableSizing", ofEnableSizing},
        {"ofFileMustExist", ofFileMustExist},
    };
    TOpenOptions options;
    for (const std::string& item : SetSetting(owner, setting)) {
      auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                [&](const auto& n) { return item == n.first; });
      if (found == std::end(kNames)) {
        NotSupported(owner + ".Options: " + item + " (line " +
                     std::to_string(setting.line) + ")");
      }
      options.insert(found->second);
    }
    SetOptions(options);
  } else if (name == "Left" || name == "Top") {
    NumberSetting(owner, setting);  // the designer's placement: no effect
  } else {
    TComponent::ApplySetting(setting);
  }
}
