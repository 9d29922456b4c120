// The modal windows that code under test opens, as the test helpers see
// them on either backend: the window system's file dialogs and message
// boxes. Each backend implements this in its testing/modal.cc.
#ifndef WZC_TOOLKIT_TESTING_MODAL_H_
#define WZC_TOOLKIT_TESTING_MODAL_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TModal {
 public:
  enum Kind { kFileDialog, kMessageBox, kOther };
  enum Button { kOk, kYes, kNo, kAccept /* a file dialog's Open or Save */, kCancel };

  virtual ~TModal() = default;

  virtual Kind GetKind() const = 0;
  // How failure messages name it, as "file dialog 'OpenDialog1'" (after the
  // dialog component) or "message box 'boom'" (after its text).
  virtual std::string Name() const = 0;
  // False once it is closed.
  virtual bool IsOpen() const = 0;
  virtual bool Is(const TModal& other) const = 0;

  // A message box's title and text.
  virtual std::string Title() const = 0;
  virtual std::string Text() const = 0;
  // A file dialog's file types, as it lists them.
  virtual std::vector<std::string> FileTypes() const = 0;
  // The names a file dialog lists in its folder now, folders among them, in
  // its order; it may still be filling its list.
  virtual std::vector<std::string> ListedNames() const = 0;
  // Whether the user can resize it.
  virtual bool IsSizable() const = 0;
  virtual bool HasButton(Button button) const = 0;

  // As a user: types the name into a file dialog's name field and presses
  // Open or Save; presses a button. They give up (ModalScript::GiveUp),
  // saying why, when they cannot.
  virtual void TypeName(const std::string& name) = 0;
  virtual void Press(Button button) = 0;
};

// What kind of window it is, as failure messages say: "file dialog".
const char* KindName(TModal::Kind kind);
// A button as failure messages name it: "OK", "Yes", "No", "Open or Save",
// "Cancel".
const char* ButtonName(TModal::Button button);

// The modal window that takes the user's input now, or null.
std::shared_ptr<TModal> ActiveModal();
// Closes every modal window, innermost first, as Cancel (or the button
// that means no) would.
void CloseAllModal();

// Calls `f` every `ms` milliseconds from the event loop while the returned
// object lives, also while a modal window's own loop runs.
class TRepeating {
 public:
  virtual ~TRepeating() = default;
};
std::unique_ptr<TRepeating> Every(int ms, std::function<void()> f);

// Handles events for `ms` milliseconds.
void HandleEventsFor(int ms);
// Handles events until `done` is true or `ms` milliseconds have passed;
// returns done().
bool HandleEventsUntil(const std::function<bool()>& done, int ms);

#endif  // WZC_TOOLKIT_TESTING_MODAL_H_
