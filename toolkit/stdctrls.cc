/*
 * Runs a button's click handler and keeps the link from a label to the control it names. While a
 * description is read, ApplySetting only stores the FocusControl name and its line; Loaded later
 * looks the name up in the owner and passes the control to SetFocusControl. That registers for the
 * control's destruction, so Notification can drop the pointer.
 */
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

TLabel::~TLabel() { SetFocusControl(nullptr); }

void TLabel::SetFocusControl(TControl* control) {
  // Setting the same control again must not register a second time.
  if (control == focus_control_) return;
  if (focus_control_) {
    RemoveFreeNotification(focus_control_);
    NameControl(focus_control_, false);
  }
  focus_control_ = control;
  if (control) {
    FreeNotification(control);
    NameControl(control, true);
  }
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  // Only the pointer is cleared: the component is going away, so NameControl is not called on it.
  if (operation == opRemove && component == focus_control_) focus_control_ = nullptr;
}

void TLabel::Loaded() {
  if (focus_control_name_.empty()) return;
  TComponent* found = GetOwner() ? GetOwner()->FindComponent(focus_control_name_) : nullptr;
  auto* control = dynamic_cast<TControl*>(found);
  if (!control || control == this) {
    throw Exception(GetName() + ".FocusControl (line " + std::to_string(focus_control_line_) +
                    "): no control '" + focus_control_name_ + "'");
  }
  // Cleared so that a second Loaded call leaves the link as it is.
  focus_control_name_.clear();
  SetFocusControl(control);
}

void TLabel::ApplySetting(const TDescriptionSetting& setting) {
  if (setting.name == "FocusControl") {
    focus_control_name_ = IdentifierSetting(GetName(), setting);
    focus_control_line_ = setting.line;
    return;
  }
  if (setting.name != "AutoSize") return TControl::ApplySetting(setting);
  std::string value = IdentifierSetting(GetName(), setting);
  if (value != "True" && value != "False") {
    throw Exception(GetName() + ".AutoSize (line " +
                    std::to_string(setting.line) + "): expected True or False");
  }
  SetAutoSize(value == "True");
}
