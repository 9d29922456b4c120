// Inside the toolkit only: the contract between the shared code and a
// backend (qt/: Qt 6 Widgets; win32/: the Windows API). A backend lives in a
// folder of its own, adds its sources to the `toolkit` library and defines
// the `toolkit_main` library (the process's main) and its part of the test
// helpers; it defines everything listed here, and nothing else of the
// shared classes. The public headers name no type of a window system: a
// control's window-system side is a TControlImpl that the backend derives
// its own from. stub_backend_test.cc is the least such backend (it shows
// nothing), built with the shared code alone: a member added here and to a
// class, but not to the stub, fails that build by its name.
//
// Members of the shared classes that each backend defines (declared in the
// classes' headers, which C++ wants; each with its contract):
//
// TApplication (forms.h), application.cc of a backend:
//   TApplication(TComponent*)   prepares the window system for the forms;
//                               throws Exception where it cannot.
//   RunEventLoop()              Run's event loop: returns once Terminate
//                               has ended it.
//   Terminate()                 ends RunEventLoop, once the event handler
//                               that calls it (if any) has returned to the
//                               loop. Outside Run it does nothing, and
//                               leaves nothing behind that would end a
//                               later Run or dialog. A modal dialog that
//                               runs meanwhile, or that the same handler
//                               opens after it, ends with it (Qt's quit
//                               ends every loop of the thread, as Windows'
//                               quit message does): FormClosed calls it
//                               only once no handler runs.
//   ProcessMessages()           handles every waiting event, paints what is
//                               to be painted and hands it to the screen;
//                               the user's input to the program's windows
//                               among them is dropped.
//   ShowException(Exception*)   a modal error message under GetTitle()
//                               (else a name for the program of the
//                               backend's choosing), owned by the main form
//                               where it is on the screen.
// TCommandScope (below): its constructor and destructor; while one lives,
//   the user's input that the window system could deliver to the program's
//   windows is dropped (not kept), a modal dialog's own excepted: the
//   window manager's close among it, where the frame is the window
//   manager's (X11). What the program itself asks (TForm::Close,
//   Terminate, Show, SetText, ...) is never dropped. It may keep its state
//   in backend_.
//
// TControl (controls.h), controls.cc:
//   SetText, GetText            the whole text (a form's: its title), UTF-8;
//                               SetText calls Adjust().
//   SetBounds, GetLeft, GetTop, GetWidth, GetHeight
//                               in the parent's client area, in pixels at
//                               96 per inch (the backend scales them).
//   HasWindow()                 whether the window still exists (the window
//                               system may have destroyed it with its
//                               parent's).
//   PlaceWindow(parent)         shows the window in the parent's client
//                               area where it was, or takes it out of any
//                               (null); it takes the parent form's font.
//   LinkTabChain(chain)         Tab goes through `chain` in order; the first
//                               has the focus when the (hidden) window opens.
//                               A label that names one of them (TLabel's
//                               NameControl) stays where the platform's
//                               accessibility looks for it.
//
// TForm (forms.h), forms.cc:
//   TForm(TComponent*)          a hidden top-level window, 320 x 240 at
//                               (0, 0), in the system's dialog font; a
//                               frame ("window") to assistive technology.
//                               The user's close calls FormClosed(this).
//   Show()                      shows the form in front and asks the
//                               window system to make it the active window
//                               (which the system may refuse a program);
//                               GetVisible() is true once it returns. Run
//                               calls it for the main form; a closed form
//                               shows again as it was.
//   Close()                     hides the form and calls FormClosed(this),
//                               as the user's close does. It takes effect
//                               before it returns (GetVisible() is false);
//                               the form and its controls are kept, and
//                               Show shows it again. It may be called
//                               wherever the program's code runs: from an
//                               event handler, also in the middle of a long
//                               command (whose TCommandScope drops the
//                               user's close, never this one), from the
//                               event loop (a timer), before the form was
//                               ever shown, and on a form already closed
//                               (which stays hidden; FormClosed is called
//                               again). Closing the main form ends Run once
//                               no handler runs any more: what the command
//                               does after the Close, its error display and
//                               its dialogs included, runs as ever.
//   GetVisible()                whether the form is shown: true from Show
//                               until Close or the user's close, however
//                               much of it the screen shows (covered or
//                               minimized).
//   SetBounds, GetLeft, ...     the outer frame on the screen, kept within
//                               the screen's work area.
//   SetButtonFaceColor(), SetFontName(name), SetFontPixelHeight(pixels),
//   SetFontStyle(bold, italic, underline, strike_out)
//                               the description's Color and Font.*, for the
//                               form and every control on it; a missing
//                               face gives the desktop's sans-serif one, and
//                               MS Sans Serif, where its bitmaps lack the
//                               height scaled to the screen, a scalable one.
//
// TButton, TLabel, TEdit (stdctrls.h), stdctrls.cc:
//   their constructors          a push button that calls Click() when it is
//                               clicked or pressed with Enter or Space; a
//                               static text that takes no focus; a single
//                               line edit field.
//   TLabel::SetAutoSize, GetAutoSize, Adjust
//                               with AutoSize, the label takes the size of
//                               its text in its font (also when the font
//                               changes).
//   TLabel::NameControl(control, named)
//                               assistive technology reads the label's text
//                               as the control's name (or no longer does).
//
// TOpenDialog (dialogs.h), dialogs.cc:
//   Execute()                   the modal file dialog with the filter
//                               (ParseFilter, filter.h), the default
//                               extension and the options; returns the
//                               chosen full path in the file name. Keeps no
//                               settings or history anywhere.
//
// The process's start-up, winmain.cc (the `toolkit_main` library): main,
// which prepares the window system (or, where there is no display, says so
// on standard error and exits with status 1), then runs the application's
// WinMain (winmain.h) inside WithApplication, with Application's title set
// from ProgramInfo, and returns WinMain's result.
//
// The test helpers (testing/user.h, testing/modal.h) and the main of the
// window tests (`toolkit_test_main`, which runs the tests inside
// WithApplication) are each backend's too.
#ifndef WZC_TOOLKIT_BACKEND_H_
#define WZC_TOOLKIT_BACKEND_H_

#include <functional>

class TControl;

// The window-system side of a control. Each backend derives its own from it;
// destroying it destroys the control's window.
struct TControlImpl {
  TControlImpl() = default;
  TControlImpl(const TControlImpl&) = delete;
  TControlImpl& operator=(const TControlImpl&) = delete;
  virtual ~TControlImpl() = default;
};

// What the shared code offers the backends.

// A backend calls it when the form has been closed, by the user or by
// TForm::Close: closing the application's main form ends TApplication::Run,
// once no event handler runs any more (TerminateAfterHandlers, events.h).
void FormClosed(const TControl* form);

// Lives while a command (an event handler) runs. The user's input that
// reaches the program's windows meanwhile would start commands inside this
// one: the backend drops it, where its window system could deliver it
// before the command ends, but a modal dialog that the command opens keeps
// its own.
class TCommandScope {
 public:
  TCommandScope();
  ~TCommandScope();
  TCommandScope(const TCommandScope&) = delete;
  TCommandScope& operator=(const TCommandScope&) = delete;

 private:
  void* backend_ = nullptr;
};

// Runs `body` with an application object of its own as Application, and
// returns its result; the start-ups' WinMain and the test mains' tests run
// in it. Application is null again once `body` has returned.
int WithApplication(const std::function<int()>& body);

#endif  // WZC_TOOLKIT_BACKEND_H_
