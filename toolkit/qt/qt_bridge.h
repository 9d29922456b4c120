// Inside the Qt backend only: every conversion between the toolkit's types
// and Qt's, and the Qt side of a control.
#ifndef WZC_TOOLKIT_QT_QT_BRIDGE_H_
#define WZC_TOOLKIT_QT_QT_BRIDGE_H_

#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "toolkit/controls.h"
#include "toolkit/backend.h"
#include "toolkit/system.h"

// A control's widget. Destroying it destroys the widget.
struct TQtControl : TControlImpl {
  explicit TQtControl(QWidget* w) : widget(w) {}
  ~TQtControl() override { delete widget.data(); }
  // Null once Qt has destroyed the widget with its parent.
  QPointer<QWidget> widget;
};

// Texts shown on the screen are UTF-8.
inline QString ToQt(const AnsiString& text) {
  return QString::fromUtf8(text.c_str(), text.Length());
}
inline AnsiString FromQt(const QString& text) {
  return text.toUtf8().toStdString();
}

// Paths are in the file system's own encoding.
inline QString PathToQt(const AnsiString& path) {
  return QFile::decodeName(QByteArray(path.c_str(), path.Length()));
}
inline AnsiString PathFromQt(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

inline QWidget* WidgetOf(const TControl* control) {
  return control && control->Handle()
             ? static_cast<TQtControl*>(control->Handle())->widget.data()
             : nullptr;
}

// Closes the top-level window as the program's own close (TForm::Close),
// which the input dropper of a running command (TCommandScope) lets
// through, while it drops the window manager's close as the user's.
void CloseByProgram(QWidget* window);

// Qt's name filters for a filter "description|pattern|...": each file type
// becomes "description (pattern)", patterns separated by spaces; a
// description that already ends with its patterns in brackets stays as it
// is. Throws Exception for a description without a pattern.
QStringList NameFilters(const AnsiString& filter);

#endif  // WZC_TOOLKIT_QT_QT_BRIDGE_H_
