// A user at the screen, for tests of programs written against the toolkit:
// acts on their windows and dialogs as a person would and looks at what the
// screen shows, through the toolkit's own types only, on either backend.
//
//   TDialogUser user;
//   user.TypeFileName("/tmp/in.wav").CancelFileDialog();
//   Click(Form1->Button1);   // opens the dialogs; returns when done
//   EXPECT_EQ(user.Failure(), "");
//
// The dialogs are answered in order, each once it is on the screen. A
// dialog that does not come within a few seconds, one that comes when no
// answer is left, or one that cannot be answered (it lacks the button or
// field) fails the running test at once and is closed, so no test hangs.
// Keep one TDialogUser alive at a time.
#ifndef WZC_TOOLKIT_TESTING_USER_H_
#define WZC_TOOLKIT_TESTING_USER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/vcl.h"

class ModalScript;

class TDialogUser {
 public:
  enum TAnswer { Ok, Yes, No };

  TDialogUser();
  ~TDialogUser();

  // In the next file dialog: types the name into its name field and presses
  // Open or Save. `offered`, if given, receives the file types it lists.
  TDialogUser& TypeFileName(const std::string& name,
                            std::vector<std::string>* offered = nullptr);
  // Presses Cancel in the next file dialog.
  TDialogUser& CancelFileDialog();
  // In the next message box: notes its text and presses the button.
  TDialogUser& Answer(TAnswer answer);

  // "" when every answer was given, else what went wrong first.
  std::string Failure() const;
  // The texts of the message boxes answered, in order.
  const std::vector<std::string>& Messages() const;
  // Waits a while, handling events, so that a dialog too many shows up as
  // a failure.
  void Settle();

 private:
  std::unique_ptr<ModalScript> script_;
};

// Answers every error display from now on with OK, handing its text (and
// its title) to `seen` first.
void AnswerErrorDisplays(std::function<void(const std::string& text)> seen);
void AnswerErrorDisplays(
    std::function<void(const std::string& title, const std::string& text)> seen);

// Whether a message box's text is the file dialog's question before it
// replaces the existing file `file_name` (the name without its folder).
bool IsReplaceQuestion(const std::string& text, const std::string& file_name);

// Waits until the form is on the screen and has the keyboard focus.
bool WaitUntilActive(TForm* form);
// A click with the left mouse button on the control.
void Click(TControl* control);
// A key pressed where the keyboard focus is.
enum TKey { kTab, kEnter, kSpace };
void PressKey(TKey key);
inline void PressTab() { PressKey(kTab); }
// A click on the control, and a key pressed and let go for it (as when it
// has the keyboard focus), put into the window system's queue as a user's
// input, as it comes while the program is busy: whatever reads the queue
// next gets it. They return once it is in the queue.
void QueueClick(TControl* control);
void QueueKey(TControl* control, TKey key);
// Types the UTF-8 text into the control key by key.
void TypeKeys(TControl* control, const std::string& text);
// Runs `f` once from the event loop, as soon as it gets there after
// `after_ms` milliseconds.
void Later(std::function<void()> f, int after_ms = 0);
// Handles the events that are waiting, as the event loop would.
void HandleWaitingEvents();

bool HasFocus(TControl* control);
bool TakesFocus(TControl* control);
bool IsReadOnly(TEdit* edit);
// The font a control shows its text in: the characters' height in pixels.
int FontPixelSize(TControl* control);
bool FontIsFixedPitch(TControl* control);
// The width in pixels of the text in the control's font.
int TextWidth(TControl* control, const std::string& text);
// What assistive technology (a screen reader) is told of the control: its
// name, and its role in the words of the platform's accessibility
// interface: AT-SPI's on Linux ("frame", "text", "push button", "label"),
// MSAA's on Windows, of the window's client area ("client", "editable
// text", "push button", "text").
std::string AccessibleName(TControl* control);
std::string AccessibleRole(TControl* control);
// Tells, also after the control is destroyed, whether the window that the
// window system showed for it still exists.
std::function<bool()> WindowExists(TControl* control);

struct TScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};
// Where the control is on the screen.
TScreenRect ScreenRectOf(TControl* control);
// The pixels of a part of the screen, read on a connection of their own,
// so this works from another thread while the windows' thread is held.
std::vector<std::uint8_t> ScreenPixels(const TScreenRect& rect);

#endif  // WZC_TOOLKIT_TESTING_USER_H_
