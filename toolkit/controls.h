// Controls: components with a place on the screen and a text.
#ifndef WZC_TOOLKIT_CONTROLS_H_
#define WZC_TOOLKIT_CONTROLS_H_

#include <memory>
#include <vector>

#include "toolkit/classes.h"

// The control's window-system side; known only inside the toolkit and its
// backend (backend.h, which also lists every member here that a backend
// defines).
struct TControlImpl;

class TControl : public TComponent {
 public:
  ~TControl() override;

  // Replaces the whole text (a form's caption, a button's or label's
  // caption, an edit field's contents); the screen shows it at the next
  // repaint.
  void SetText(const AnsiString& text);
  AnsiString GetText() const;

  // Position in the parent's client area (a form: on the screen, of its
  // outer top-left corner) and size (a form: its outer size).
  virtual void SetBounds(int left, int top, int width, int height);
  virtual int GetLeft() const;
  virtual int GetTop() const;
  virtual int GetWidth() const;
  virtual int GetHeight() const;

  // The control that shows this one in its client area; it destroys this
  // one with itself, as the window system does with their windows.
  void SetParent(TControl* parent);
  TControl* GetParent() const { return parent_; }

  // Place in the keyboard focus order among the parent's controls;
  // -1 for a control that takes no focus.
  int GetTabOrder() const { return tab_order_; }
  void SetTabOrder(int order);

  const char* ClassName() const override { return "TControl"; }
  void ApplySetting(const TDescriptionSetting& setting) override;

  // The window-system side, for the toolkit's own use.
  TControlImpl* Handle() const { return impl_.get(); }

 protected:
  TControl(TComponent* owner, std::unique_ptr<TControlImpl> impl);
  // Called after the text or the font changed.
  virtual void Adjust() {}
  // Links the focus order of the controls on this one.
  void UpdateTabChain();

 private:
  // The backend's part (backend.h). Whether the control still has its window (the
  // window system may have destroyed it with its parent's).
  bool HasWindow() const;
  // Shows the window in the parent's client area, where it was, or takes
  // it out of any.
  void PlaceWindow(TControl* parent);
  // The keyboard focus goes through `chain` in order, controls shown on
  // this one; the first has the focus when this window opens.
  void LinkTabChain(const std::vector<TControl*>& chain);

  std::unique_ptr<TControlImpl> impl_;
  TControl* parent_ = nullptr;
  std::vector<TControl*> controls_;
  int tab_order_ = -1;
};

#endif  // WZC_TOOLKIT_CONTROLS_H_
