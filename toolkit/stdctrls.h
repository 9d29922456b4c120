// The standard controls: push button, static text and edit field.
#ifndef WZC_TOOLKIT_STDCTRLS_H_
#define WZC_TOOLKIT_STDCTRLS_H_

#include "toolkit/controls.h"

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner);
  // Does what a click does: calls OnClick, and shows an error it raises
  // through Application->HandleException rather than passing it on.
  void Click();
  const char* ClassName() const override { return "TButton"; }
  TNotifyEvent* FindEvent(const std::string& name) override;

  TNotifyEvent OnClick;
};

// Static text that takes no focus. With AutoSize (the default) it takes the
// size of its text, so the whole text shows.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  ~TLabel() override;
  void SetAutoSize(bool auto_size);
  bool GetAutoSize() const;
  void SetBounds(int left, int top, int width, int height) override;

  // The control that the label names: assistive technology reads the
  // label's text as that control's name (a screen reader says "Status" for
  // the edit field under the label "Status"). Null for none, and once that
  // control is destroyed. A window description sets it by the control's
  // name: FocusControl = Edit1.
  void SetFocusControl(TControl* control);
  TControl* GetFocusControl() const { return focus_control_; }

  const char* ClassName() const override { return "TLabel"; }
  void ApplySetting(const TDescriptionSetting& setting) override;
  void Loaded() override;

 protected:
  void Adjust() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The backend's part (backend.h): tells the window system that the label names
  // `control` (named) or no longer does (not named).
  void NameControl(TControl* control, bool named);

  TControl* focus_control_ = nullptr;
  std::string focus_control_name_;  // as the description gives it, until Loaded
  int focus_control_line_ = 0;
};

// A single-line field the user can type into.
class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner);
  const char* ClassName() const override { return "TEdit"; }
};

#endif  // WZC_TOOLKIT_STDCTRLS_H_
