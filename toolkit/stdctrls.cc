#include "toolkit/stdctrls.h"

#include "toolkit/description.h"
#include "toolkit/events.h"

void TButton::Click() { CallHandler(OnClick, this); }

TNotifyEvent* TButton::FindEvent(const std::string& name) {
  return name == "OnClick" ? &OnClick : nullptr;
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  Adjust();
}

void TLabel::ApplySetting(const TDescriptionSetting& setting) {
  if (setting.name != "AutoSize") return TControl::ApplySetting(setting);
  std::string value = IdentifierSetting(GetName(), setting);
  if (value != "True" && value != "False") {
    throw Exception(GetName() + ".AutoSize (line " +
                    std::to_string(setting.line) + "): expected True or False");
  }
  SetAutoSize(value == "True");
}
