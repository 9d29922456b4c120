// The main window as a person sees and uses it, on a real X server: its
// look, and the Convert command through the real file dialogs.
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/testing/main_window.h"
#include "convert/testing/system.h"
#include "toolkit/testing/modal_script.h"
#ifdef _WIN32
#include "convert/testing/second_drive_windows.h"
#endif

namespace {

namespace fs = std::filesystem;

using unit1::testing::Bytes;
using unit1::testing::MainWindowTest;
using unit1::testing::SampleWav;
using flash::testing::FsPath;
using flash::testing::PathString;
using flash::testing::ReadFile;
using flash::testing::WriteFile;

using Bounds = std::array<int, 4>;  // left, top, width, height

Bounds BoundsOf(TControl* c) {
  return {c->GetLeft(), c->GetTop(), c->GetWidth(), c->GetHeight()};
}

TEST_F(MainWindowTest, LooksAsDescribed) {
  EXPECT_EQ(Form1->GetText().str(), "WAV Zavarava Converter");
  // No window manager runs here, so the outer frame is the client area.
  EXPECT_EQ(BoundsOf(Form1), (Bounds{410, 269, 350, 228}));
  EXPECT_EQ(FontPixelSize(Form1), 11);
  EXPECT_FALSE(FontIsFixedPitch(Form1));

  EXPECT_EQ(Form1->Button1->GetText().str(), "Convert");
  EXPECT_EQ(BoundsOf(Form1->Button1), (Bounds{88, 56, 75, 25}));
  EXPECT_EQ(Form1->Label1->GetText().str(), "Status");
  TLabel* label = Form1->Label1;
  EXPECT_EQ(label->GetLeft(), 88);
  EXPECT_EQ(label->GetTop(), 96);
  EXPECT_GE(label->GetWidth(), TextWidth(label, "Status"));
  EXPECT_LE(label->GetTop() + label->GetHeight(), Form1->Edit_Status->GetTop());
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(BoundsOf(Form1->Edit_Status), (Bounds{88, 112, 73, 21}));
  EXPECT_FALSE(IsReadOnly(Form1->Edit_Status));
  // A screen reader reads the status field by the label's text, and the
  // window as the program's main window.
  EXPECT_EQ(Form1->Label1->GetFocusControl(), Form1->Edit_Status);
  EXPECT_EQ(AccessibleName(Form1->Edit_Status), "Status");
  EXPECT_EQ(AccessibleName(Form1), "WAV Zavarava Converter");
#ifndef _WIN32
  // Wine's oleacc has no role for a window's frame (OBJID_WINDOW); Windows
  // gives every top-level window its own.
  EXPECT_EQ(AccessibleRole(Form1), "frame");
#endif

  // The button has the focus first, Tab goes to the status field and back;
  // the label takes none.
  EXPECT_TRUE(HasFocus(Form1->Button1));
  PressTab();
  EXPECT_TRUE(HasFocus(Form1->Edit_Status));
  PressTab();
  EXPECT_TRUE(HasFocus(Form1->Button1));
  EXPECT_FALSE(TakesFocus(label));

  EXPECT_EQ(Form1->OpenDialog1->GetFilter().str(), "WAV (*.wav)|*.wav");
  EXPECT_EQ(Form1->SaveDialog1->GetFilter().str(), "Bin\xC3\xA4rdatei (*.bin)|*.bin");
  EXPECT_EQ(Form1->SaveDialog1->GetDefaultExt().str(), "bin");
  EXPECT_EQ(Form1->SaveDialog1->GetOptions(),
            (TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing}));
  // The description stores none for the open dialog: the toolkit's.
  EXPECT_EQ(Form1->OpenDialog1->GetOptions(), (TOpenOptions{ofHideReadOnly, ofEnableSizing}));

  // Components in the order the description creates them, owned by the form.
  std::vector<std::string> names;
  for (int i = 0; i < Form1->ComponentCount(); ++i) {
    names.push_back(Form1->Components(i)->GetName().str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Label1", "Button1", "Edit_Status",
                                             "OpenDialog1", "SaveDialog1"}));
}

TEST_F(MainWindowTest, ConvertWritesTheImageAndShowsReady) {
  // Typed text is no input: the next run replaces it.
  TypeKeys(Form1->Edit_Status, "my notes");
  ASSERT_EQ(Status(), "my notes");
  std::vector<std::string> open_filters, save_filters;
  {
    TDialogUser user;
    user.TypeFileName(input_, &open_filters)
        .TypeFileName(Path("image"), &save_filters);  // no extension typed
    ClickConvert();
    user.Settle();
    EXPECT_EQ(user.Failure(), "");
  }
  EXPECT_EQ(open_filters, std::vector<std::string>{"WAV (*.wav)"});
  EXPECT_EQ(save_filters, std::vector<std::string>{"Bin\xC3\xA4rdatei (*.bin)"});
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(Files(), (std::vector<std::string>{"image.bin", "song.wav"}));
  EXPECT_EQ(ImageDifference(Path("image.bin"), SampleWav()), "");

  // A cancelled run leaves "Ready." in place.
  TDialogUser cancel;
  cancel.CancelFileDialog();
  ClickConvert();
  cancel.Settle();
  EXPECT_EQ(cancel.Failure(), "");
  EXPECT_EQ(Status(), "Ready.");
}

TEST_F(MainWindowTest, CancelEndsTheCommandWithNothingChanged) {
  Form1->Edit_Status->SetText("before");
  {
    // Cancel in the open dialog: no save dialog follows.
    TDialogUser script;
    script.CancelFileDialog();
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
  }
  {
    TDialogUser script;
    script.TypeFileName(input_)
        .CancelFileDialog();
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(Files(), std::vector<std::string>{"song.wav"});
  EXPECT_EQ(ReadFile(input_), SampleWav());
}

TEST_F(MainWindowTest, ExistingImageIsReplacedOnlyAfterTheQuestion) {
  WriteFile(Path("old.bin"), Bytes(10, 'x'));
  TDialogUser script;
  script.TypeFileName(input_)
      .TypeFileName(Path("old.bin"))
      .Answer(TDialogUser::Yes);
  ClickConvert();
  script.Settle();
  EXPECT_EQ(script.Failure(), "");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_TRUE(IsReplaceQuestion(script.Messages()[0], "old.bin")) << script.Messages()[0];
  EXPECT_EQ(ImageDifference(Path("old.bin"), SampleWav()), "");
  EXPECT_EQ(Status(), "Ready.");
}

TEST_F(MainWindowTest, NoToTheQuestionKeepsTheExistingImage) {
  // Typed without its extension: the dialog asks about old.bin all the same.
  WriteFile(Path("old.bin"), Bytes(10, 'x'));
  ModalScript script;
  script.Then(TModal::kFileDialog, ModalScript::TypeName(input_))
      .Then(TModal::kFileDialog, ModalScript::TypeName(Path("old")))
      .Then(TModal::kMessageBox, script.Press(TModal::kNo))
      .ThenAgain(TModal::kFileDialog, ModalScript::Cancel());
  ClickConvert();
  script.Settle();
  EXPECT_EQ(script.Failure(), "");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_TRUE(IsReplaceQuestion(script.Messages()[0], "old.bin")) << script.Messages()[0];
  EXPECT_EQ(ReadFile(Path("old.bin")), Bytes(10, 'x'));
  EXPECT_EQ(Files(), (std::vector<std::string>{"old.bin", "song.wav"}));
  EXPECT_EQ(Status(), "");
}

// The recording itself is never replaced, whatever name of it is typed in
// the save dialog and confirmed at its question: the run ends as a failed
// conversion does, in the error display and with "Busy..." left in the
// status field, and nothing is written.
TEST_F(MainWindowTest, TheRecordingItselfIsNeverReplaced) {
  fs::create_hard_link(FsPath(input_), FsPath(Path("linked.wav")));
#ifndef _WIN32
  fs::create_symlink("song.wav", FsPath(Path("pointing.wav")));
#endif
  const std::vector<std::string> listing = Files();
  const std::string refused = "': the image would replace the recording it is made from";
  struct Case {
    const char* name;
    std::string picked, typed;  // in the open and the save dialog
    std::string error;
  };
  std::vector<Case> cases = {
      {"its own name", input_, input_, "cannot write '" + input_ + refused},
      {"a hard link to it", input_, Path("linked.wav"),
       "cannot write '" + Path("linked.wav") + refused + ", '" + input_ + "'"},
      {"picked by its hard link", Path("linked.wav"), input_,
       "cannot write '" + input_ + refused + ", '" + Path("linked.wav") + "'"},
#ifdef _WIN32
      // The file system tells no case of letters from another.
      {"its name in capitals", input_, Path("SONG.WAV"),
       "cannot write '" + Path("SONG.WAV") + refused + ", '" + input_ + "'"},
#else
      {"a symbolic link to it", input_, Path("pointing.wav"),
       "cannot write '" + Path("pointing.wav") + refused + ", '" + input_ + "'"},
#endif
  };
#ifdef _WIN32
  // A `subst` drive: the file's volume and index are the recording's.
  const flash::testing::SecondDriveLetter second(PathString(dir_));
  const std::string by_letter = second.folder() + "\\song.wav";
  if (second.folder().empty()) {
    ADD_FAILURE() << "no second drive letter for " << PathString(dir_);
  } else {
    cases.push_back({"by another drive letter", input_, by_letter,
                     "cannot write '" + by_letter + refused + ", '" + input_ + "'"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form1->Edit_Status->SetText("before");
    TDialogUser script;
    script.TypeFileName(c.picked)
        .TypeFileName(c.typed)
        .Answer(TDialogUser::Yes)
        .Answer(TDialogUser::Ok);
    ClickConvert();
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_TRUE(IsReplaceQuestion(script.Messages()[0], PathString(FsPath(c.typed).filename())))
        << script.Messages()[0];
    EXPECT_EQ(script.Messages()[1], c.error);
    EXPECT_EQ(Status(), "Busy...");
    EXPECT_EQ(ReadFile(input_), SampleWav());
    EXPECT_EQ(Files(), listing);
  }
}

TEST_F(MainWindowTest, FailedConversionIsShownAndTheWindowStaysUsable) {
  const std::string missing = Path("vanished.wav");
  TDialogUser script;
  script.TypeFileName(missing)
      .TypeFileName(Path("out.bin"))
      .Answer(TDialogUser::Ok)
      .TypeFileName(input_)
      .TypeFileName(Path("out.bin"));
  std::string status_after_error;
  Later([&] {
    ClickConvert();
    status_after_error = Status();
    ClickConvert();
    Form1->Close();
  });
  Application->Run();  // returns once the window is closed
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(),
            std::vector<std::string>{"cannot open '" + missing + "' for reading: " +
                                     flash::testing::NoSuchFileReason()});
  EXPECT_EQ(status_after_error, "Busy...");
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(ImageDifference(Path("out.bin"), SampleWav()), "");
}

TEST_F(MainWindowTest, InputThatComesWhileConvertRunsStartsNoSecondRun) {
  // A second click on Convert and a second Enter, as a user's who pressed
  // Enter twice in the save dialog: they come as the dialog closes, while
  // the command puts "Busy..." on the screen.
  {
    ModalScript script;
    script.Then(TModal::kFileDialog, ModalScript::TypeName(input_))
        .Then(TModal::kFileDialog, [&](TModal& dialog) {
          dialog.TypeName(Path("image.bin"));
          QueueClick(Form1->Button1);
          QueueKey(Form1->Button1, kEnter);
        });
    ClickConvert();
    script.Settle();  // a second run would open a third file dialog
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(Status(), "Ready.");
  EXPECT_EQ(Files(), (std::vector<std::string>{"image.bin", "song.wav"}));
  EXPECT_EQ(ImageDifference(Path("image.bin"), SampleWav()), "");
  // The window takes the next click as ever.
  TDialogUser next;
  next.CancelFileDialog();
  ClickConvert();
  next.Settle();
  EXPECT_EQ(next.Failure(), "");
}

TEST_F(MainWindowTest, WhatProcessMessagesPaintsStaysOnTheScreenWhileTheThreadIsHeld) {
  // The Convert command sets "Busy...", lets the waiting events through and
  // then holds the thread: the text must be on the screen by then. Here
  // the thread is held by a wait until another thread has read the screen.
  const TScreenRect on_screen = ScreenRectOf(Form1->Edit_Status);
  Form1->Edit_Status->SetText("Ready.");
  Application->ProcessMessages();
  Bytes ready = ScreenPixels(on_screen);
  Form1->Edit_Status->SetText("Busy...");
  Application->ProcessMessages();
  Bytes during;
  std::thread reader([&] { during = ScreenPixels(on_screen); });
  reader.join();  // the windows' thread handles nothing meanwhile
  HandleWaitingEvents();
  Bytes busy = ScreenPixels(on_screen);
  ASSERT_FALSE(busy.empty());
  EXPECT_NE(busy, ready);
  EXPECT_TRUE(during == busy) << "the screen did not show \"Busy...\" while the thread was held";
}

}  // namespace
