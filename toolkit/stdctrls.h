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
  void SetAutoSize(bool auto_size);
  bool GetAutoSize() const;
  void SetBounds(int left, int top, int width, int height) override;
  const char* ClassName() const override { return "TLabel"; }
  void ApplySetting(const TDescriptionSetting& setting) override;

 protected:
  void Adjust() override;
};

// A single-line field the user can type into.
class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner);
  const char* ClassName() const override { return "TEdit"; }
};

#endif  // WZC_TOOLKIT_STDCTRLS_H_
