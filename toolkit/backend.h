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
//   Terminate()                 ends RunEventLoop (only Run's, never the
//                               loop of a dialog that runs meanwhile).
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
//   windows is dropped (not kept), a modal dialog's own excepted. It may
//   keep its state in backend_.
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
//   Show(), Close(), GetVisible()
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

// A backend calls it when the user has closed the form: closing the
// application's main form ends TApplication::Run.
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
