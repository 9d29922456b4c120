// The main window under a window manager (openbox), handled as a person
// handles it: maximized, restored and resized through the window manager.
// The window keeps the size it is given, and its controls stay where the
// window description puts them.
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>

#include "app/testing/window_manager.h"
#include "toolkit/testing/modal.h"
#include "toolkit/testing/user.h"

namespace {

using Bounds = std::array<int, 4>;  // left, top, width, height

Bounds BoundsOf(TControl* c) {
  return {c->GetLeft(), c->GetTop(), c->GetWidth(), c->GetHeight()};
}

// Where the form's client area is on the screen.
Bounds ClientOf(TForm* form) {
  TScreenRect r = ScreenRectOf(form);
  return {r.left, r.top, r.width, r.height};
}

class ManagedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_ = StartWindowManager();
    ASSERT_NE(wm_, nullptr) << "no window manager came up";
    std::istringstream(Shell("xdotool getdisplaygeometry")) >> screen_width_ >> screen_height_;

    saved_ = Application;
    Application = &app_;
    Application->CreateForm(classid<TForm1>, &Form1);
    Form1->Show();
    ASSERT_TRUE(WaitUntilActive(Form1));
    // Framed, and fitted to its stored outer size.
    ASSERT_TRUE(HandleEventsUntil([] {
      return ClientOf(Form1)[1] > Form1->GetTop() &&
             BoundsOf(Form1) == (Bounds{410, 269, 350, 228});
    }, 5000)) << "not framed at the stored place and size";
    std::istringstream(Shell("xdotool search --name '^WAV Zavarava Converter$'")) >> id_;
    ASSERT_FALSE(id_.empty());
  }
  void TearDown() override {
    Application = saved_;
    wm_.reset();
  }

  // The controls where the description puts them, in the form's client
  // area, and there on the screen.
  void ExpectControlsAsDescribed() {
    Bounds client = ClientOf(Form1);
    EXPECT_EQ(BoundsOf(Form1->Button1), (Bounds{88, 56, 75, 25}));
    EXPECT_EQ(Form1->Label1->GetLeft(), 88);
    EXPECT_EQ(Form1->Label1->GetTop(), 96);
    EXPECT_EQ(BoundsOf(Form1->Edit_Status), (Bounds{88, 112, 73, 21}));
    for (TControl* c : {static_cast<TControl*>(Form1->Button1),
                        static_cast<TControl*>(Form1->Label1),
                        static_cast<TControl*>(Form1->Edit_Status)}) {
      TScreenRect r = ScreenRectOf(c);
      EXPECT_EQ(r.left - client[0], c->GetLeft()) << c->GetName().str();
      EXPECT_EQ(r.top - client[1], c->GetTop()) << c->GetName().str();
    }
  }

  TApplication app_{nullptr};
  TApplication* saved_ = nullptr;
  std::unique_ptr<TProgram> wm_;
  std::string id_;
  int screen_width_ = 0, screen_height_ = 0;
};

TEST_F(ManagedWindowTest, KeepsTheSizeTheWindowManagerGivesWithTheControlsInPlace) {
  // One after another on the same window, as a user would.
  struct Case {
    const char* done;
    const char* wmctrl;  // what the window manager is asked to do
    // The form's outer bounds or the client area's size afterwards.
    std::function<bool()> reached;
  } cases[] = {
      // The whole screen, frame and all. openbox takes the frame's border
      // away from a maximized window and says so in _NET_FRAME_EXTENTS,
      // which on a busy machine has been seen to reach Qt too late, leaving
      // the outer bounds one border wider on each side (-1, -1) of a
      // window that does fill the screen: then its client area, where the
      // X server has it, shows that it does.
      {"maximized", "-b add,maximized_vert,maximized_horz",
       [&] {
         const Bounds client = ClientOf(Form1);
         return BoundsOf(Form1) == (Bounds{0, 0, screen_width_, screen_height_}) ||
                (BoundsOf(Form1) == (Bounds{-1, -1, screen_width_ + 2,
                                            BoundsOf(Form1)[3]}) &&
                 client[0] == 0 && client[2] == screen_width_ &&
                 client[1] + client[3] == screen_height_);
       }},
      {"restored", "-b remove,maximized_vert,maximized_horz",
       [] { return BoundsOf(Form1) == (Bounds{410, 269, 350, 228}); }},
      {"made larger", "-e 0,-1,-1,500,400",
       [] { return ClientOf(Form1)[2] == 500 && ClientOf(Form1)[3] == 400; }},
      {"made smaller", "-e 0,-1,-1,200,150",
       [] { return ClientOf(Form1)[2] == 200 && ClientOf(Form1)[3] == 150; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    Shell("wmctrl -i -r " + id_ + " " + c.wmctrl);
    EXPECT_TRUE(HandleEventsUntil(c.reached, 5000));
    // And so it stays once the window manager and the program are done.
    HandleEventsFor(500);
    Bounds outer = BoundsOf(Form1), client = ClientOf(Form1);
    EXPECT_TRUE(c.reached()) << "outer " << outer[0] << ", " << outer[1] << ", " << outer[2]
                             << " x " << outer[3] << "; client " << client[0] << ", "
                             << client[1] << ", " << client[2] << " x " << client[3];
    ExpectControlsAsDescribed();
  }
}

}  // namespace
