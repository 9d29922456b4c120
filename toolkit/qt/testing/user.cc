// The user helper on Qt: QTest's mouse and keys on the widgets, and the
// screen read from the X server.
#include "toolkit/testing/user.h"

#include <xcb/xcb.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/qt/testing/type_text.h"

// A plain substring test: for "out.wav" it accepts a text with "out.wav already exists" anywhere
// in it, whatever stands before or after.
bool IsReplaceQuestion(const std::string& text, const std::string& file_name) {
  return text.find(file_name + " already exists") != std::string::npos;
}

// Handles events while it waits, and returns false if the window has not become active when
// QTest's default time-out ends.
bool WaitUntilActive(TForm* form) { return QTest::qWaitForWindowActive(WidgetOf(form)); }

void Click(TControl* control) { QTest::mouseClick(WidgetOf(control), Qt::LeftButton); }

void PressKey(TKey key) {
  // Indexed by the value of TKey, so the order here must follow that enum; the table in QueueKey
  // keeps the same order.
  const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Space};
  QTest::keyClick(QApplication::focusWidget(), keys[key]);
}

namespace {

// Qt's own connection, borrowed: callers must not disconnect it.
xcb_connection_t* Connection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The event, sent through the X server to the X window of the control's
// form (a synthetic event, which Qt takes as it takes the server's own),
// with the pointer at the control's middle; returns once the server has
// sent it on.
void SendToForm(TControl* control, std::uint8_t type, std::uint8_t detail,
                std::uint16_t state) {
  QWidget* widget = WidgetOf(control);
  QWidget* form = widget->window();
  const QPoint middle = widget->rect().center();
  // Qt counts in device-independent pixels, X in device pixels, so both points are scaled: at a
  // ratio of 2, (30, 10) is sent as (60, 20).
  const qreal ratio = form->devicePixelRatioF();
  const QPoint local = widget->mapTo(form, middle) * ratio;
  const QPoint global = widget->mapToGlobal(middle) * ratio;
  xcb_connection_t* c = Connection();
  // A key event has the same fields as a button event.
  xcb_button_press_event_t event{};
  event.response_type = type;
  event.detail = detail;
  event.time = XCB_CURRENT_TIME;
  event.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The form's window receives the event, not the control's, so the position relative to the form
  // is what leads Qt to the control under a mouse event.
  event.event = static_cast<xcb_window_t>(form->winId());
  event.child = XCB_NONE;
  event.root_x = static_cast<std::int16_t>(global.x());
  event.root_y = static_cast<std::int16_t>(global.y());
  event.event_x = static_cast<std::int16_t>(local.x());
  event.event_y = static_cast<std::int16_t>(local.y());
  event.state = state;
  event.same_screen = 1;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is this process.
  xcb_send_event(c, false, event.event, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // The answer itself is not used. Asking for it flushes the request above, and since the server
  // handles one connection's requests in order, its arrival shows that the event has been sent.
  // The reply is malloc'd, hence the free.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The key code the X server gives the key symbol, or 0.
xcb_keycode_t KeyCodeOf(xcb_keysym_t symbol) {
  xcb_connection_t* c = Connection();
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Both ends count: codes 8 to 255 make 248.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
      nullptr);
  xcb_keycode_t code = 0;
  if (reply) {
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int per_code = reply->keysyms_per_keycode;
    for (int i = 0; i < count * per_code && !code; ++i) {
      // The table is flat, with per_code symbols for each key code in turn. With a lowest code of
      // 8 and 7 symbols per code, index 15 belongs to code 8 + 15 / 7 = 10. The loop ends at the
      // first match.
      if (symbols[i] == symbol) code = static_cast<xcb_keycode_t>(setup->min_keycode + i / per_code);
    }
    std::free(reply);
  }
  return code;
}

}  // namespace

void QueueClick(TControl* control) {
  // Both events are only queued here; the control sees them when the event loop next reads them,
  // unlike with Click. X reports the state from just before an event, so the button's mask is set
  // on the release but not on the press.
  SendToForm(control, XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1, 0);
  SendToForm(control, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, XCB_BUTTON_MASK_1);
}

void QueueKey(TControl* control, TKey key) {
  const xcb_keysym_t symbols[] = {0xff09 /* Tab */, 0xff0d /* Return */, 0x20 /* space */};
  const xcb_keycode_t code = KeyCodeOf(symbols[key]);
  SendToForm(control, XCB_KEY_PRESS, code, 0);
  SendToForm(control, XCB_KEY_RELEASE, code, 0);
}

void TypeKeys(TControl* control, const std::string& text) {
  TypeText(WidgetOf(control), QString::fromUtf8(text.c_str()));
}

// Never runs f inside this call, even with a delay of 0. With qApp as context the call is dropped
// if the application object goes first.
void Later(std::function<void()> f, int after_ms) {
  QTimer::singleShot(after_ms, qApp, std::move(f));
}

void HandleWaitingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool HasFocus(TControl* control) { return WidgetOf(control)->hasFocus(); }

bool TakesFocus(TControl* control) {
  return WidgetOf(control)->focusPolicy() != Qt::NoFocus;
}

// The text "(none)" tells a widget without an accessible interface from one whose name is empty.
std::string AccessibleName(TControl* control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(WidgetOf(control));
  return accessible ? FromQt(accessible->text(QAccessible::Name)).str() : "(none)";
}

std::string AccessibleRole(TControl* control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(WidgetOf(control));
  if (!accessible) return "(none)";
  // As Qt's AT-SPI bridge hands the roles on.
  switch (accessible->role()) {
    case QAccessible::Window: return "frame";
    case QAccessible::Dialog: return "dialog";
    case QAccessible::Client: return "filler";
    case QAccessible::EditableText: return "text";
    case QAccessible::PushButton: return "push button";
    case QAccessible::StaticText: return "label";
    // Keeps the number of an unlisted role in the result, so that a failed comparison shows which
    // role it was.
    default: return "Qt role " + std::to_string(accessible->role());
  }
}

bool IsReadOnly(TEdit* edit) {
  // The cast is unchecked: it relies on the edit field's widget being a QLineEdit.
  return static_cast<QLineEdit*>(WidgetOf(edit))->isReadOnly();
}

int FontPixelSize(TControl* control) {
  // QFontInfo describes the font really in use after matching, which can differ from the one asked
  // for.
  return QFontInfo(WidgetOf(control)->font()).pixelSize();
}

bool FontIsFixedPitch(TControl* control) {
  return QFontInfo(WidgetOf(control)->font()).fixedPitch();
}

int TextWidth(TControl* control, const std::string& text) {
  return WidgetOf(control)->fontMetrics().horizontalAdvance(ToQt(text));
}

std::function<bool()> WindowExists(TControl* control) {
  // The widget is fetched now, while the control exists. The QPointer turns null when the widget
  // is deleted, so the returned function can still be called after the control is gone.
  QPointer<QWidget> widget = WidgetOf(control);
  return [widget] { return !widget.isNull(); };
}

TScreenRect ScreenRectOf(TControl* control) {
  QWidget* w = WidgetOf(control);
  QPoint at = w->mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), w->width(), w->height()};
}

std::vector<std::uint8_t> ScreenPixels(const TScreenRect& r) {
  // A connection of its own, independent of Qt's and closed again below.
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
  // A failed request, as for a rectangle reaching off the screen, has no reply and gives an empty
  // vector.
  if (reply) {
    std::uint8_t* data = xcb_get_image_data(reply);
    // The data lies inside the reply, so it is copied out before the reply is freed.
    pixels.assign(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
  }
  xcb_disconnect(c);
  return pixels;
}
