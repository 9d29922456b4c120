/*
 * Turns a file dialog's settings from a window description into its stored state. ApplySetting
 * picks a setter by the setting's name and leaves names it does not know to TComponent; SetFilter
 * checks a filter before storing it.
 */
#include "toolkit/dialogs.h"

#include <algorithm>

#include "toolkit/description.h"
#include "toolkit/filter.h"
#include "toolkit/unsupported.h"

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetFilter(const AnsiString& filter) {
  // Parsed only as a check, with the result dropped; as it comes before the assignment, a throw
  // leaves the old filter in place.
  ParseFilter(filter);  // throws for a malformed filter
  filter_ = filter;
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
    // Starts empty, so a description that lists only ofFileMustExist also turns off the two
    // default options.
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
