// The window manager's close of a form on Qt: on X11 the close box is the
// window manager's, which asks the program to close the window
// (WM_DELETE_WINDOW), and Qt hands that on as the same kind of event as the
// program's own close() of a top-level window. While a command runs, the
// first is the user's input and is dropped, the second is not.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/testing/modal.h"
#include "toolkit/testing/user.h"
#include "toolkit/vcl.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The window manager's request to close the form, as it sends it when the
// user clicks the frame's close box, put into the program's queue; returns
// once the X server has sent it on.
void QueueCloseRequest(TForm* form) {
  xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(WidgetOf(form)->winId());
  event.type = Atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, false, event.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TEST(CloseRequest, IsDroppedWhileACommandRunsAndTheProgramsOwnCloseIsNot) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(10, 10, 75, 25);
  bool visible_after_request = false;
  bool then_close = false;
  // A command as the program's: the waiting events let through, the user's
  // close among them; then, in the second round, the program's own Close.
  button->OnClick = [&](TObject*) {
    QueueCloseRequest(&form);
    Application->ProcessMessages();
    visible_after_request = form.GetVisible();
    if (then_close) form.Close();
  };
  form.Show();
  ASSERT_TRUE(WaitUntilActive(&form));
  Click(button);
  EXPECT_TRUE(visible_after_request) << "the window manager's close came through during the command";
  HandleEventsFor(300);  // anything kept for later comes now
  EXPECT_TRUE(form.GetVisible()) << "the window manager's close was kept for later";

  // Outside a command the same request closes the form.
  QueueCloseRequest(&form);
  EXPECT_TRUE(HandleEventsUntil([&] { return !form.GetVisible(); }, 2000))
      << "the request does not close the form";

  // The program's own Close just after the user's was dropped closes it.
  form.Show();
  ASSERT_TRUE(WaitUntilActive(&form));
  then_close = true;
  visible_after_request = false;
  Click(button);
  EXPECT_TRUE(visible_after_request);
  EXPECT_FALSE(form.GetVisible()) << "the handler's Close was dropped with the user's";
}

}  // namespace
