// The user helper on Qt: QTest's mouse and keys on the widgets, and the
// screen read from the X server.
#include "toolkit/testing/user.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/qt/testing/type_text.h"

bool IsReplaceQuestion(const std::string& text, const std::string& file_name) {
  return text.find(file_name + " already exists") != std::string::npos;
}

bool WaitUntilActive(TForm* form) { return QTest::qWaitForWindowActive(WidgetOf(form)); }

void Click(TControl* control) { QTest::mouseClick(WidgetOf(control), Qt::LeftButton); }

void PressKey(TKey key) {
  const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Space};
  QTest::keyClick(QApplication::focusWidget(), keys[key]);
}

void TypeKeys(TControl* control, const std::string& text) {
  TypeText(WidgetOf(control), QString::fromUtf8(text.c_str()));
}

void Later(std::function<void()> f, int after_ms) {
  QTimer::singleShot(after_ms, qApp, std::move(f));
}

void HandleWaitingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool HasFocus(TControl* control) { return WidgetOf(control)->hasFocus(); }

bool TakesFocus(TControl* control) {
  return WidgetOf(control)->focusPolicy() != Qt::NoFocus;
}

bool IsReadOnly(TEdit* edit) {
  return static_cast<QLineEdit*>(WidgetOf(edit))->isReadOnly();
}

int FontPixelSize(TControl* control) {
  return QFontInfo(WidgetOf(control)->font()).pixelSize();
}

bool FontIsFixedPitch(TControl* control) {
  return QFontInfo(WidgetOf(control)->font()).fixedPitch();
}

int TextWidth(TControl* control, const std::string& text) {
  return WidgetOf(control)->fontMetrics().horizontalAdvance(ToQt(text));
}

std::function<bool()> WindowExists(TControl* control) {
  QPointer<QWidget> widget = WidgetOf(control);
  return [widget] { return !widget.isNull(); };
}

TScreenRect ScreenRectOf(TControl* control) {
  QWidget* w = WidgetOf(control);
  QPoint at = w->mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), w->width(), w->height()};
}

std::vector<std::uint8_t> ScreenPixels(const TScreenRect& r) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                    static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                    static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                    ~0u),
      nullptr);
  std::vector<std::uint8_t> pixels;
  if (reply) {
    std::uint8_t* data = xcb_get_image_data(reply);
    pixels.assign(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
  }
  xcb_disconnect(c);
  return pixels;
}
