// Inside the Qt backend's test helpers: typing as a user does.
#ifndef WZC_TOOLKIT_QT_TESTING_TYPE_TEXT_H_
#define WZC_TOOLKIT_QT_TESTING_TYPE_TEXT_H_

#include <QString>
#include <QWidget>

// Types the text into the widget key by key, as a user would.
void TypeText(QWidget* widget, const QString& text);

#endif  // WZC_TOOLKIT_QT_TESTING_TYPE_TEXT_H_
