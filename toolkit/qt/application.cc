// TApplication on Qt: QApplication's event loop, and QMessageBox for errors.
#include "toolkit/forms.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <utility>

#include <xcb/xcb.h>

#include "toolkit/backend.h"
#include "toolkit/qt/qt_bridge.h"
#include "toolkit/unsupported.h"

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  if (!qApp) NotSupported("an application object without QApplication");
  QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::RunEventLoop() { QApplication::exec(); }

namespace {

// What the program itself is closing: a form's window (CloseByProgram), or
// every window (Terminate).
QWidget* closing_by_program = nullptr;
bool closing_all_by_program = false;

// Whether the close event is that of the program's own close: sent to the
// window being closed or to its QWindow, through which Qt closes it.
bool IsProgramsClose(QObject* receiver) {
  if (closing_all_by_program) return true;
  return closing_by_program &&
         (receiver == closing_by_program || receiver == closing_by_program->windowHandle());
}

// While it lives, drops the user's mouse and keys on the program's windows
// (and the window manager's close request, the frame's input on X11); a
// modal dialog opened meanwhile runs its own loop and keeps them. Qt's own
// ExcludeUserInputEvents would only put them off until later.
class TInputDropper : public QObject {
 public:
  TInputDropper() : modal_(QApplication::activeModalWidget()) {
    qApp->installEventFilter(this);
  }
  ~TInputDropper() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (QApplication::activeModalWidget() != modal_) return false;
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        event->accept();  // taken, so that no shortcut acts on the key
        return true;
      case QEvent::Shortcut:
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::NonClientAreaMouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        // From the window system, not the program's own.
        return event->spontaneous();
      case QEvent::Close:
        // The window manager's close is the user's. Qt 6 closes a top-level
        // window through its QWindow, so the program's own close() reaches
        // the window as spontaneous too: it is told apart by
        // CloseByProgram and Terminate, and a handler's Close still closes.
        return event->spontaneous() && !IsProgramsClose(receiver);
      default:
        return false;
    }
  }

 private:
  QPointer<QWidget> modal_;
};

}  // namespace

void TApplication::Terminate() {
  // Qt's quit first closes every window that is shown. Those closes are the
  // program's own: dropped by a running command's input dropper, they
  // would leave the window shown, and Qt would try it again for ever.
  bool outer = std::exchange(closing_all_by_program, true);
  QCoreApplication::quit();
  closing_all_by_program = outer;
}

void CloseByProgram(QWidget* window) {
  QWidget* outer = std::exchange(closing_by_program, window);
  window->close();
  closing_by_program = outer;
}

// A modal dialog's loop goes on for a moment after the dialog has gone, and
// what comes then reaches the form again; so input is dropped for the
// whole command, not only in ProcessMessages.
TCommandScope::TCommandScope() : backend_(new TInputDropper) {}
TCommandScope::~TCommandScope() { delete static_cast<TInputDropper*>(backend_); }

void TApplication::ProcessMessages() {
  // The caller is in the middle of a command: a click or key that comes
  // now was meant for the window as it was, and must not start anything
  // (a second command inside this one). It is dropped, not kept for later.
  TInputDropper dropper;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Hand what was painted to the X server now, not when the loop next
  // waits: the caller may hold the thread for a while.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_flush(x11->connection());
  }
}

void TApplication::ShowException(Exception* error) {
  QWidget* parent = nullptr;
  if (main_form_ && WidgetOf(main_form_)->isVisible()) {
    parent = WidgetOf(main_form_);
  }
  QString title = GetTitle().IsEmpty() ? QCoreApplication::applicationName()
                                       : ToQt(GetTitle());
  QMessageBox box(QMessageBox::Critical, title,
                  ToQt(error ? error->Message : AnsiString()),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ErrorDisplay"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

