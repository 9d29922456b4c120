// TApplication on Qt: QApplication's event loop, and QMessageBox for errors.
#include "toolkit/forms.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/unsupported.h"

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  if (!qApp) NotSupported("an application object without QApplication");
  QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::RunEventLoop() { QApplication::exec(); }

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::ProcessMessages() {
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

