// The toolkit's own behaviour where it imitates the original toolkit, on
// the real window system of its backend: binding a window description by
// name, ownership, file dialog filters, default extension and overwrite
// question, and errors raised in event handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "convert/testing/file.h"
#include "toolkit/testing/application.h"
#include "toolkit/testing/modal_script.h"
#include "toolkit/testing/user.h"
#include "toolkit/vcl.h"

namespace {

// A form that fills its members from a window description. The pointers start as null, and a
// test's table may publish just some of them, so the rest stay null. ReadForm runs in the
// constructor: when it throws, the half-built form is unwound and the caller has nothing to
// delete.
class TTestForm : public TForm {
 public:
  TButton* Button1 = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Label1 = nullptr;
  TSaveDialog* Dialog1 = nullptr;
  int clicks = 0;
  TObject* sender = nullptr;
  void Button1Click(TObject* s) {
    ++clicks;
    sender = s;
  }
  TTestForm(TComponent* owner, const char* description,
            const TPublishedMembers& members)
      : TForm(owner) {
    ReadForm(description, members);
  }
};

// Links the names in a description to the members of TTestForm. A field listed here must also
// occur in the description, or reading fails, so tests whose descriptions lack the button or the
// edit field build a table of their own.
TPublished<TTestForm> ButtonAndEdit() {
  return TPublished<TTestForm>("TTestForm")
      .Field("Button1", &TTestForm::Button1)
      .Field("Edit1", &TTestForm::Edit1)
      .Method("Button1Click", &TTestForm::Button1Click);
}

// The button is described first but has the higher TabOrder, so a focus that followed the order of
// creation instead of TabOrder would show up in the test.
const char kButtonAndEdit[] =
    "object Form1: TTestForm\n"
    "  Caption = 'Test'\n"
    "  object Button1: TButton\n"
    "    Left = 10\n"
    "    Top = 20\n"
    "    Width = 75\n"
    "    Height = 25\n"
    "    Caption = 'Go'\n"
    "    TabOrder = 1\n"
    "    OnClick = Button1Click\n"
    "  end\n"
    "  object Edit1: TEdit\n"
    "    TabOrder = 0\n"
    "  end\n"
    "end\n";

// Runs `f` and returns the text of the toolkit Exception it throws, or "(no error)" when it
// returns normally. An exception of another type passes through to the calling test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message.str();
  }
  return "(no error)";
}

TEST(ReadForm, BindsComponentsAndTheirEventsByName) {
  TTestForm form(nullptr, kButtonAndEdit, ButtonAndEdit());
  EXPECT_EQ(form.GetName().str(), "Form1");
  EXPECT_EQ(form.GetText().str(), "Test");
  // The two assertions end the test here if binding failed, as the lines below follow both
  // pointers.
  ASSERT_NE(form.Button1, nullptr);
  ASSERT_NE(form.Edit1, nullptr);
  EXPECT_EQ(form.FindComponent("Button1"), form.Button1);
  EXPECT_EQ(form.Button1->GetOwner(), &form);
  EXPECT_EQ(form.Button1->GetParent(), &form);
  EXPECT_EQ(form.Button1->GetText().str(), "Go");
  EXPECT_EQ(form.Button1->GetLeft(), 10);
  EXPECT_EQ(form.Button1->GetTop(), 20);
  EXPECT_EQ(form.Button1->GetWidth(), 75);
  EXPECT_EQ(form.Button1->GetHeight(), 25);

  form.Show();
  // PressTab and PressKey send keys to wherever the keyboard focus is, so the form must have it
  // before the first key.
  ASSERT_TRUE(WaitUntilActive(&form));
  // The lower TabOrder has the focus first; Tab goes on to the button.
  EXPECT_TRUE(HasFocus(form.Edit1));
  PressTab();
  EXPECT_TRUE(HasFocus(form.Button1));
  // A click, Enter and Space press the button.
  Click(form.Button1);
  EXPECT_EQ(form.clicks, 1);
  EXPECT_EQ(form.sender, form.Button1);
  // The focus is still on the button, so each of the two keys adds one call: 1 from the click,
  // then Enter and Space make 3.
  PressKey(kEnter);
  PressKey(kSpace);
  EXPECT_EQ(form.clicks, 3);
}

TEST(ReadForm, FailsLoudlyForWhatTheFormClassDoesNotOffer) {
  struct Case {
    const char* description;
    const char* error;
  } cases[] = {
      {"object Form1: TOther\nend",
       "window description, line 1: describes a TOther, not a TTestForm"},
      {"object Form1: TTestForm\n object Button2: TButton\n end\nend",
       "TTestForm has no member 'Button2' for the TButton of line 2"},
      {"object Form1: TTestForm\n object Button1: TButton\n  OnClick = Nope\n end\nend",
       "TTestForm has no handler 'Nope' for Button1.OnClick (line 3)"},
      {"object Form1: TTestForm\n object Button1: TEdit\n end\nend",
       "TTestForm.Button1 cannot hold the TEdit of line 2"},
      {"object Form1: TTestForm\n object Button1: TButton\n end\nend",
       "TTestForm.Edit1 is not in the window description"},
      {"object Form1: TTestForm\n object Edit1: TMemo\n end\nend",
       "window description, line 2: unknown component class 'TMemo'"},
      {"object Form1: TTestForm\n object Button1: TButton\n  Colour = 1\n end\nend",
       "TButton has no setting 'Colour' (line 3)"},
      {"object Form1: TTestForm\n object Button1: TButton\n  Left = 'x'\n end\nend",
       "Button1.Left (line 3): expected a number"},
      {"object Form1: TTestForm\n object Button1: TButton\n end\n object Button1: TButton\n end\nend",
       "window description, line 4: a second 'Button1'"},
      {"object Form1: TTestForm\n Color = clRed\nend",
       "not supported by this toolkit: Form1.Color = clRed (line 2)"},
  };
  for (const Case& c : cases) {
    // The error leaves the constructor, so the form never comes to exist. The texts are compared
    // whole, including the line number.
    EXPECT_EQ(ErrorOf([&] { TTestForm form(nullptr, c.description, ButtonAndEdit()); }),
              c.error)
        << c.description;
  }
}

TEST(TLabel, NamesItsFocusControlToAssistiveTechnology) {
  auto members = TPublished<TTestForm>("TTestForm")
                     .Field("Label1", &TTestForm::Label1)
                     .Field("Edit1", &TTestForm::Edit1);
  // The label comes before the control it names.
  const char* description =
      "object Form1: TTestForm\n"
      "  object Label1: TLabel\n    Caption = 'Name'\n    FocusControl = %s\n  end\n"
      "  object Edit1: TEdit\n    TabOrder = 0\n  end\n"
      "end\n";
  // The description is a format with one %s for the name to look up. snprintf cuts off what does
  // not fit, so the buffer must stay larger than the filled-in text.
  char text[512];
  std::snprintf(text, sizeof text, description, "Edit1");
  TTestForm form(nullptr, text, members);
  form.Show();
  ASSERT_TRUE(WaitUntilActive(&form));
  // Edit1 did not exist yet when its name was read on the label's lines, so the name can be
  // resolved only after the whole description has been read.
  EXPECT_EQ(form.Label1->GetFocusControl(), form.Edit1);
  EXPECT_EQ(AccessibleName(form.Edit1), "Name");
  form.Label1->SetFocusControl(nullptr);
  EXPECT_EQ(form.Label1->GetFocusControl(), nullptr);
  form.Label1->SetFocusControl(form.Edit1);
  // The label is linked again just before this, so deleting the edit field shows that the label
  // drops its pointer rather than keeping one to a destroyed control.
  delete form.Edit1;
  EXPECT_EQ(form.Label1->GetFocusControl(), nullptr);

  // "Nope" names nothing, while "Label1" is the label itself, which is refused in the same words.
  // FocusControl is the fourth line of the description: form, label, Caption, FocusControl.
  for (const char* name : {"Nope", "Label1"}) {
    std::snprintf(text, sizeof text, description, name);
    EXPECT_EQ(ErrorOf([&] { TTestForm failing(nullptr, text, members); }),
              std::string("Label1.FocusControl (line 4): no control '") + name + "'");
  }
}

TEST(ReadForm, RejectsDialogOptionsItDoesNotImplement) {
  // ofOverwritePrompt stands beside the refused option in the list and is supported, so the error
  // has to name ofAllowMultiSelect alone.
  auto members = TPublished<TTestForm>("TTestForm").Field("Dialog1", &TTestForm::Dialog1);
  EXPECT_EQ(ErrorOf([&] {
              TTestForm form(nullptr,
                             "object Form1: TTestForm\n object Dialog1: TSaveDialog\n"
                             "  Options = [ofOverwritePrompt, ofAllowMultiSelect]\n end\nend",
                             members);
            }),
            "not supported by this toolkit: Dialog1.Options: ofAllowMultiSelect (line 3)");
}

// Writes its id to the log when it is destroyed. A derived destructor runs before that of
// TComponent, so the id is logged before the components it owns are destroyed. The log must
// outlive the component.
class TTracked : public TComponent {
 public:
  TTracked(TComponent* owner, std::vector<int>* log, int id)
      : TComponent(owner), log_(log), id_(id) {}
  ~TTracked() override { log_->push_back(id_); }

 private:
  std::vector<int>* log_;
  int id_;
};

TEST(TComponent, OwnerDestroysWhatItOwnsLastCreatedFirst) {
  std::vector<int> destroyed;
  auto* owner = new TComponent(nullptr);
  new TTracked(owner, &destroyed, 1);
  auto* second = new TTracked(owner, &destroyed, 2);
  new TTracked(second, &destroyed, 21);
  auto* third = new TTracked(owner, &destroyed, 3);
  // Number 21 belongs to `second`, not to `owner`, so the count of direct components is 3 and not
  // 4.
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete third;  // leaves its owner
  EXPECT_EQ(owner->ComponentCount(), 2);
  // Number 3 was logged by its own delete. The owner then takes the latest that is left, 2, which
  // logs itself and takes 21 with it, and 1 goes last. A component that had not left its owner
  // would be deleted twice here.
  delete owner;
  // Each logs when its destruction begins, before what it owns goes.
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 21, 1}));
}

// Notes what it is told.
class TWatcher : public TComponent {
 public:
  using Told = std::vector<std::pair<const void*, TOperation>>;
  using TComponent::TComponent;
  // The addresses serve for comparison alone: a component told of with opRemove is destroyed by
  // the time the test looks at them.
  Told told;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    told.push_back({component, operation});
  }
};

TEST(TComponent, LinkedComponentsAndTheOwnerAreToldOfOneGoing) {
  TWatcher owner(nullptr), watcher(nullptr), unlinked(nullptr);
  // Creating a component with an owner tells the owner opInsert, which is the first entry expected
  // in owner.told below.
  auto* owned = new TComponent(&owner);
  auto* other = new TComponent(nullptr);
  auto* gone_first = new TWatcher(nullptr);
  owned->FreeNotification(&watcher);
  other->FreeNotification(&watcher);
  other->FreeNotification(&watcher);  // once is enough
  other->FreeNotification(gone_first);
  other->FreeNotification(&unlinked);
  // A link taken back counts as if it had never been made, so `unlinked` must hear nothing when
  // `other` goes.
  other->RemoveFreeNotification(&unlinked);
  // The addresses are noted before the deletes, for the comparison with what the watchers were
  // told.
  const void* owned_at = owned;
  const void* other_at = other;
  // The watcher goes before the component it watches. If `other` kept the link, its own deletion
  // two lines below would call into a destroyed object.
  delete gone_first;  // `other` no longer tells it
  delete owned;
  delete other;
  // Two entries exactly: the double registration on `other` yields one message, and
  // FreeNotification itself sends no opInsert.
  EXPECT_EQ(watcher.told, (TWatcher::Told{{owned_at, opRemove}, {other_at, opRemove}}));
  EXPECT_EQ(owner.told, (TWatcher::Told{{owned_at, opInsert}, {owned_at, opRemove}}));
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_TRUE(unlinked.told.empty());
}

TEST(TComponent, FormDestroysItsControlsAndTheirWindows) {
  auto* form = new TTestForm(nullptr, kButtonAndEdit, ButtonAndEdit());
  form->Show();
  // The probes are made while the controls are alive, and must first answer true. Without that, a
  // probe that never finds a window would pass the checks after the delete.
  auto button = WindowExists(form->Button1);
  auto window = WindowExists(form);
  ASSERT_TRUE(button());
  ASSERT_TRUE(window());
  delete form;
  EXPECT_FALSE(button());
  EXPECT_FALSE(window());
}

TEST(TOpenDialog, KeepsItsFilterOnlyWhenEveryFileTypeHasAPattern) {
  TOpenDialog dialog(nullptr);
  // A filter is a list of descriptions and patterns separated by '|'. "WAV" has a description and
  // nothing after it, so it is refused, and the filter stays as it was, here empty.
  EXPECT_EQ(ErrorOf([&] { dialog.SetFilter("WAV"); }), "filter 'WAV': 'WAV' has no pattern");
  EXPECT_EQ(dialog.GetFilter().str(), "");
  dialog.SetFilter("Sound|*.wav;*.wave");
  EXPECT_EQ(dialog.GetFilter().str(), "Sound|*.wav;*.wave");
}

using DialogTest = flash::testing::FolderTest;

TEST_F(DialogTest, OptionsAreHideReadOnlyAndEnableSizingUntilADescriptionStoresOthers) {
  const TOpenOptions defaults{ofHideReadOnly, ofEnableSizing};
  TOpenDialog open(nullptr);
  EXPECT_EQ(open.GetOptions(), defaults);
  EXPECT_EQ(TSaveDialog(nullptr).GetOptions(), defaults);

  auto members = TPublished<TTestForm>("TTestForm").Field("Dialog1", &TTestForm::Dialog1);
  // A description without an Options line keeps the defaults, whereas "Options = []" stores an
  // empty set that replaces them. "[ofOverwritePrompt]" likewise replaces the defaults and is not
  // added to them.
  struct Case {
    const char* stored;
    TOpenOptions options;
  } cases[] = {
      {"", defaults},
      {"  Options = [ofOverwritePrompt]\n", {ofOverwritePrompt}},
      {"  Options = []\n", {}},
  };
  for (const Case& c : cases) {
    // The joined description is a temporary that lives until the constructor returns, which is
    // long enough because ReadForm runs inside it.
    TTestForm form(nullptr,
                   (std::string("object Form1: TTestForm\n object Dialog1: TSaveDialog\n") +
                    c.stored + " end\nend\n")
                       .c_str(),
                   members);
    EXPECT_EQ(form.Dialog1->GetOptions(), c.options) << c.stored;
  }

  // The open dialog that has them can be resized.
  bool sizable = false;
  // The script must be set up before Execute, which does not return until the dialog is closed.
  // The script polls from the event loop, and so also works inside the dialog's own loop.
  ModalScript script;
  script.Then(TModal::kFileDialog, [&](TModal& d) {
    sizable = d.IsSizable();
    // The action has to close the dialog itself: a step that only looked would leave Execute
    // waiting.
    d.Press(TModal::kCancel);
  });
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(script.Failure(), "");
  EXPECT_TRUE(sizable);
}

TEST_F(DialogTest, SaveDialogAddsTheDefaultExtensionAndOffersOneFileType) {
  TSaveDialog dialog(nullptr);
  dialog.SetName("SaveDialog1");
  dialog.SetDefaultExt("bin");
  // The two escaped bytes are one UTF-8 letter. The escape ends at the 'r' because that is not a
  // hexadecimal digit.
  dialog.SetFilter("Bin\xC3\xA4rdatei (*.bin)|*.bin");
  dialog.SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  std::vector<std::string> offered;
  bool sizable = false;
  ModalScript script;
  script.Then(TModal::kFileDialog, [&](TModal& d) {
    offered = d.FileTypes();
    sizable = d.IsSizable();
    // The name is typed without an extension, and the expected result ends in ".bin". With just
    // this one step in the script, an overwrite question here would fail it as an unexpected
    // dialog.
    d.TypeName(Path("image"));
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(dialog.GetFileName().str(), Path("image.bin"));
  EXPECT_EQ(offered, std::vector<std::string>{"Bin\xC3\xA4rdatei (*.bin)"});
  EXPECT_TRUE(sizable);
}

TEST_F(DialogTest, SaveDialogAsksBeforeReturningAnExistingName) {
  flash::testing::WriteFile(Path("old.bin"), {'o', 'l', 'd'});
  TSaveDialog dialog(nullptr);
  dialog.SetDefaultExt("bin");
  dialog.SetOptions({ofOverwritePrompt});
  {
    // No: the dialog stays open; then Cancel.
    ModalScript script;
    // After No the same file dialog takes the input again. The script has already handled that
    // window, so a plain Then would pass over it and wait for another; ThenAgain accepts it once a
    // different window, here the question, has been handled in between.
    script.Then(TModal::kFileDialog, ModalScript::TypeName(Path("old.bin")))
        .Then(TModal::kMessageBox, script.Press(TModal::kNo))
        .ThenAgain(TModal::kFileDialog, ModalScript::Cancel());
    EXPECT_FALSE(dialog.Execute());
    // Lets any step still waiting run or time out, so that the result read next is final.
    script.Finish();
    EXPECT_EQ(script.Failure(), "");
    // Guards the access to the first message below.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_TRUE(IsReplaceQuestion(script.Messages()[0], "old.bin")) << script.Messages()[0];
  }
  {
    ModalScript script;
    // Only "old.bin" exists, but "old" is typed. The question comes only if the default extension
    // is added before the dialog looks for an existing file; otherwise the message box step would
    // find no window and fail.
    script.Then(TModal::kFileDialog, ModalScript::TypeName(Path("old")))
        .Then(TModal::kMessageBox, script.Press(TModal::kYes));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(dialog.GetFileName().str(), Path("old.bin"));
  }
}

// The literal for the name is written in two pieces because the letter 'e' after \x9F would
// otherwise be read as a further digit of the escape.
TEST_F(DialogTest, OpenDialogReturnsTheNameUnchangedOrFalseOnCancel) {
  // A name with non-ASCII characters keeps its bytes.
  const std::string name = Path("Gr\xC3\xB6\xC3\x9F" "e \xE2\x98\xBA.wav");
  flash::testing::WriteFile(name, {'R', 'I', 'F', 'F'});
  TOpenDialog dialog(nullptr);
  dialog.SetFilter("WAV (*.wav)|*.wav");
  std::vector<std::string> offered;
  {
    ModalScript script;
    script.Then(TModal::kFileDialog, [&](TModal& d) {
      offered = d.FileTypes();
      d.TypeName(name);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(dialog.GetFileName().str(), name);
  EXPECT_EQ(offered, std::vector<std::string>{"WAV (*.wav)"});
  {
    ModalScript script;
    script.Then(TModal::kFileDialog, ModalScript::Cancel());
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
  }
  // Cancel leaves the name from the earlier, accepted run in place instead of clearing it.
  EXPECT_EQ(dialog.GetFileName().str(), name);
}

TEST_F(DialogTest, PatternsListTheirFilesWhateverTheCase) {
  // Three names match "*.wav" in different cases, one matches "*.bin" only when case is ignored,
  // and the text file matches neither pattern.
  for (const char* name : {"ZOOM0001.WAV", "Mixed.Wav", "take.wav", "OLD.BIN", "notes.txt"}) {
    flash::testing::WriteFile(Path(name), {'R', 'I', 'F', 'F'});
  }
  struct Case {
    bool save;
    const char* filter;
    // Sorted by byte value, in which capitals come before small letters: "Mixed.Wav",
    // "ZOOM0001.WAV", then "take.wav". The list read from the dialog is sorted the same way, so
    // its own order does not matter.
    std::vector<std::string> listed;  // sorted
  } cases[] = {
      {false, "WAV (*.wav)|*.wav", {"Mixed.Wav", "ZOOM0001.WAV", "take.wav"}},
      {true, "Bin (*.bin)|*.bin", {"OLD.BIN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TOpenDialog open(nullptr);
    TSaveDialog save(nullptr);
    // The reference picks one of the two dialogs through their common base class, so the rest of
    // the loop is the same for both and nothing is copied.
    TOpenDialog& dialog = c.save ? save : open;
    dialog.SetFilter(c.filter);
    dialog.SetFileName(Path("x"));  // opens the test's folder
    std::vector<std::string> listed;
    ModalScript script;
    script.Then(TModal::kFileDialog, [&](TModal& d) {
      // The dialog may fill its list after it is on the screen.
      HandleEventsUntil([&] {
        // Each try replaces the list. If it never matches within 3 seconds, the last list read
        // remains in `listed`, and the comparison at the end of the loop shows it.
        listed = d.ListedNames();
        std::sort(listed.begin(), listed.end());
        return listed == c.listed;
      }, 3000);
      d.Press(TModal::kCancel);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(listed, c.listed);
  }
}

// A form built in code, for the event loop tests.
class TLoopForm : public TForm {
 public:
  TButton* Button1;
  explicit TLoopForm(TComponent* owner) : TForm(owner), Button1(new TButton(this)) {
    // The owner given in the constructor only settles who destroys the button. The parent decides
    // which window shows it, so it has to be set separately.
    Button1->SetParent(this);
    Button1->SetBounds(10, 10, 75, 25);
  }
};

// Gives each test an application object of its own in place of the global one, so that the first
// form a test creates becomes the main form whatever earlier tests did.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Application;
    Application = &app_;
  }
  // Runs before the members are destroyed, so the global pointer no longer refers to app_ when
  // that goes.
  void TearDown() override { Application = saved_; }
  TApplication app_{nullptr};
  TApplication* saved_ = nullptr;
};

TEST_F(LoopTest, ErrorInAHandlerIsShownAndTheLoopGoesOn) {
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  ASSERT_EQ(Application->GetMainForm(), form);
  int thrown = 0;
  // Throws a different kind of error on each call: the toolkit's own, a standard exception, and a
  // plain number that carries no text. The last is expected to be shown as a message with empty
  // text.
  form->Button1->OnClick = [&](TObject*) {
    switch (thrown++) {
      case 0: throw Exception("boom");
      case 1: throw std::runtime_error("cannot open 'x.wav' for reading: No such file or directory");
      default: throw 42;
    }
  };
  ModalScript script;
  script.Then(TModal::kMessageBox, script.Press(TModal::kOk))
      .Then(TModal::kMessageBox, script.Press(TModal::kOk))
      .Then(TModal::kMessageBox, script.Press(TModal::kOk));
  // Queued before Run, because Run holds this thread until the form is closed. Each click returns
  // after its error message has been answered, so the three errors come one after another.
  Later([&] {
    for (int i = 0; i < 3; ++i) Click(form->Button1);
    form->Close();
  });
  Application->Run();  // returns once the main form is closed
  EXPECT_EQ(thrown, 3);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(),
            (std::vector<std::string>{
                "boom", "cannot open 'x.wav' for reading: No such file or directory", ""}));
}

TEST_F(LoopTest, ErrorDisplayCarriesTheApplicationsTitle) {
  for (const char* title : {"WAV Zavarava Converter", "Bin\xC3\xA4rdatei"}) {
    Application->SetTitle(title);
    ModalScript script;
    std::string shown;
    // The ready-made action is made once and called inside the step's own action, since the title
    // must be read while the box is still open.
    auto press = script.Press(TModal::kOk);
    script.Then(TModal::kMessageBox, [&](TModal& box) {
      shown = box.Title();
      press(box);
    });
    Exception error("boom");
    Application->ShowException(&error);
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(shown, title);
  }
}

TEST_F(LoopTest, ProcessMessagesHandlesWhatIsWaitingAndReturns) {
  bool ran = false;
  // With no delay the call is already due, so one ProcessMessages must reach it, without Run ever
  // being called.
  Later([&] { ran = true; });
  Application->ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST_F(LoopTest, InputThatComesWhileACommandRunsIsDroppedAndThePaintsAreNot) {
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  form->Button1->SetText("Go");
  form->Show();
  ASSERT_TRUE(WaitUntilActive(form));
  const TScreenRect on_screen = ScreenRectOf(form->Button1);
  // The handler below is set once and calls whatever this holds, so each case only has to put its
  // own kind of input here.
  std::function<void()> queue;  // the user's input of the case
  int commands = 0;
  std::vector<std::uint8_t> during;
  // A command as the program's: "Busy...", the waiting events let through,
  // the thread held (here by reading the screen from another thread), the
  // waiting events let through again. The user's input comes just before
  // each of the two.
  form->Button1->OnClick = [&](TObject*) {
    // A second start is only counted. Without this return it would queue input again and could
    // start itself without end.
    if (commands++ > 0) return;
    queue();
    form->Button1->SetText("Busy...");
    Application->ProcessMessages();
    // The join keeps the windows' thread from painting while the other one reads. So the pixels
    // can show "Busy..." only if the ProcessMessages before this had it painted.
    std::thread reader([&] { during = ScreenPixels(on_screen); });
    reader.join();
    // Input that comes after the first ProcessMessages is dropped by the second. Without a drop
    // there, it would start the command again once the handler has returned.
    queue();
    Application->ProcessMessages();
  };
  struct Case {
    const char* input;
    std::function<void()> queue;
  } cases[] = {
      {"a click", [&] { QueueClick(form->Button1); }},
      {"Enter", [&] { QueueKey(form->Button1, kEnter); }},
      {"Space", [&] { QueueKey(form->Button1, kSpace); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    queue = c.queue;
    commands = 0;
    form->Button1->SetText("Go");
    // Lets "Go" be painted before the click, so that the screen does not already show "Busy..."
    // from the case before.
    HandleEventsFor(50);
    Click(form->Button1);
    HandleEventsFor(300);  // anything kept for later comes now
    EXPECT_EQ(commands, 1) << "the input started the command again";
    // What the command painted was on the screen while it held the thread.
    std::vector<std::uint8_t> busy = ScreenPixels(on_screen);
    form->Button1->SetText("Go");
    HandleEventsFor(50);
    // Makes sure that the two captions differ in pixels. If they looked the same, the next
    // comparison would hold without proving anything.
    EXPECT_NE(busy, ScreenPixels(on_screen));
    EXPECT_TRUE(during == busy) << "\"Busy...\" was not on the screen during the command";
    // The same input outside a command is the user's click or key.
    queue();
    // The count stands at 1 from the command above, so 2 means that this input got through. It
    // shows that the input was dropped earlier because of the command, not because queued input
    // never arrives.
    EXPECT_TRUE(HandleEventsUntil([&] { return commands == 2; }, 2000))
        << "the input does not reach the button";
  }
}

TEST_F(LoopTest, InputThatCameBeforeAnErrorIsShownIsDroppedToo) {
  // A command that fails after the user's click and key came: they reach
  // neither the message nor, once it is closed, the button.
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  form->Show();
  ASSERT_TRUE(WaitUntilActive(form));
  int commands = 0;
  form->Button1->OnClick = [&](TObject*) {
    // A repeated start returns at once, so it neither queues more input nor raises a second error,
    // but it still raises the count checked at the end.
    if (commands++ > 0) return;
    // Both are waiting in the queue when the error is thrown. A Space that reached the message
    // could press OK ahead of the script.
    QueueClick(form->Button1);
    QueueKey(form->Button1, kSpace);
    throw Exception("boom");
  };
  {
    ModalScript script;
    script.Then(TModal::kMessageBox, script.Press(TModal::kOk));
    Click(form->Button1);
    // Handles events a while longer, so that input kept back until the message closed would start
    // the command now, before the count is read.
    script.Settle();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(script.Messages(), std::vector<std::string>{"boom"});
  }
  EXPECT_EQ(commands, 1);
}

TEST_F(LoopTest, CreateFormLeavesTheReferenceWhenTheConstructorThrows) {
  struct TFailing : TForm {
    explicit TFailing(TComponent* owner) : TForm(owner) {
      // The button is owned by the form, so it goes when the TForm part is unwound after the
      // throw. No pointer to it is needed.
      new TButton(this);
      throw Exception("no window");
    }
  };
  TFailing* form = nullptr;
  // The error has to reach the caller of CreateForm. The reference stays null, and the application
  // neither owns the failed form nor takes it for its main form.
  EXPECT_EQ(ErrorOf([&] { Application->CreateForm(classid<TFailing>, &form); }), "no window");
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
  EXPECT_EQ(Application->GetMainForm(), nullptr);
}

TEST(Lifetime, NothingUsesAMainFormThatIsGone) {
  struct Case {
    const char* then;
    std::function<void()> act;
  } cases[] = {
      {"ShowException",
       [] {
         ModalScript script;
         script.Then(TModal::kMessageBox, script.Press(TModal::kOk));
         Exception error("boom");
         Application->ShowException(&error);
         EXPECT_EQ(script.Failure(), "");
         EXPECT_EQ(script.Messages(), std::vector<std::string>{"boom"});
       }},
      {"Run, which has no form to show and returns",
       [] { EXPECT_TRUE(RunEnds()); }},
      {"a dialog's Execute",
       [] {
         ModalScript script;
         script.Then(TModal::kFileDialog, ModalScript::Cancel());
         TOpenDialog dialog(nullptr);
         EXPECT_FALSE(dialog.Execute());
         EXPECT_EQ(script.Failure(), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("main form destroyed, then ") + c.then);
    // Made anew for each case, so the form created next is the main form of an application that
    // had none.
    TOwnApplication app;
    TLoopForm* form = nullptr;
    Application->CreateForm(classid<TLoopForm>, &form);
    form->Show();
    // The form is deleted directly, not through the application that created it. The application
    // has to forget it, both as main form and as something to destroy later.
    delete form;
    EXPECT_EQ(Application->GetMainForm(), nullptr);
    c.act();
  }
}

TEST(Lifetime, RunEndsWhenItsMainFormIsDestroyed) {
  TOwnApplication app;
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  // The form is destroyed from inside the running loop, by a call that waits until Run handles
  // events. If the loop did not notice, the limit would end it and RunEnds would return false.
  Later([form] { delete form; });
  EXPECT_TRUE(RunEnds()) << "Run went on without its main form";
  EXPECT_EQ(Application->GetMainForm(), nullptr);
}

TEST(Lifetime, ControlShownOnAnotherFormGoesWithThatForm) {
  // Form A owns the button; form B shows it.
  auto* a = new TTestForm(nullptr, kButtonAndEdit, ButtonAndEdit());
  {
    TForm b(nullptr);
    // Changes only where the button is shown; A remains its owner. Leaving the block destroys B
    // and the button with it.
    a->Button1->SetParent(&b);
    b.Show();
  }
  // A has to be told, or its field and its list of components would still point to the destroyed
  // button.
  EXPECT_EQ(a->Button1, nullptr);
  EXPECT_EQ(a->FindComponent("Button1"), nullptr);
  // What A still has works.
  for (int i = 0; i < a->ComponentCount(); ++i) {
    // The loop goes through what is left in A's list. An entry for the destroyed button would be
    // used here, and the delete of A below would destroy it a second time.
    auto* control = dynamic_cast<TControl*>(a->Components(i));
    ASSERT_NE(control, nullptr);
    control->SetText("still here");
    EXPECT_EQ(control->GetText().str(), "still here");
  }
  delete a;
}

TEST(Lifetime, PublishedFieldOfADestroyedComponentIsNull) {
  TTestForm form(nullptr, kButtonAndEdit, ButtonAndEdit());
  // Kept to show that destroying the button resets only the button's own field and leaves the
  // other one as it was.
  TEdit* edit = form.Edit1;
  delete form.Button1;
  EXPECT_EQ(form.Button1, nullptr);
  EXPECT_EQ(form.Edit1, edit);
  EXPECT_EQ(form.ComponentCount(), 1);
}

TEST(Lifetime, ClickTakesTheWayOfARealClick) {
  // An error the handler raises is shown, Click returns, and the loop goes
  // on: a real click after it still reaches the handler.
  TOwnApplication app;
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  int calls = 0;
  bool returned = false;
  // Fails on the first call only, so the second click can show that the handler is still reached
  // after an error.
  form->Button1->OnClick = [&](TObject*) {
    if (calls++ == 0) throw Exception("boom");
  };
  ModalScript script;
  script.Then(TModal::kMessageBox, script.Press(TModal::kOk));
  Later([&] {
    // The button's own method, called from code; the Click two lines below is the test helper that
    // clicks with the mouse. The flag between them is set only if the method did not pass the
    // handler's error on.
    form->Button1->Click();
    returned = true;
    Click(form->Button1);
    form->Close();
  });
  EXPECT_TRUE(RunEnds());
  EXPECT_TRUE(returned);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"boom"});
}

TEST(TForm, TakesItsOuterGeometryFontAndLabelSize) {
  // The table lists no fields, so the description may leave out the button and the edit field. The
  // label is added in code afterwards and is owned by the form.
  auto members = TPublished<TTestForm>("TTestForm");
  TTestForm form(nullptr,
                 "object Form1: TTestForm\n"
                 "  Left = 410\n  Top = 269\n  Width = 350\n  Height = 228\n"
                 "  Font.Height = -11\n  Font.Name = 'No Such Face'\n"
                 "end\n",
                 members);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  // 30 pixels are too narrow for the text set next. With AutoSize on by default the label grows to
  // fit it, while its left and top edges stay at 88 and 96.
  label->SetBounds(88, 96, 30, 13);
  label->SetText("A longer status text");
  form.Show();
  ASSERT_TRUE(WaitUntilActive(&form));
  // The outer frame where the description puts it.
  EXPECT_EQ(form.GetLeft(), 410);
  EXPECT_EQ(form.GetTop(), 269);
  EXPECT_EQ(form.GetWidth(), 350);
  EXPECT_EQ(form.GetHeight(), 228);
  // The described height is -11, and the characters are expected to be 11 pixels high. The face
  // named does not exist, so whatever is used in its place must still keep that height and be
  // proportional.
  EXPECT_EQ(FontPixelSize(&form), 11);
  EXPECT_FALSE(FontIsFixedPitch(&form));
  // The label shows its text in the form's font, whole.
  EXPECT_EQ(FontPixelSize(label), 11);
  EXPECT_EQ(label->GetLeft(), 88);
  EXPECT_EQ(label->GetTop(), 96);
  EXPECT_GE(label->GetWidth(), TextWidth(label, "A longer status text"));
  EXPECT_FALSE(TakesFocus(label));
}

TEST(TForm, DrawsMsSansSerifAtEveryDescribedHeight) {
  // On Windows MS Sans Serif, the descriptions' dialog face, comes in
  // bitmaps of a few heights (11, 13 and 16 pixels in Wine's at 96 pixels
  // per inch, 13 and 16 on a screen of more); a height it lacks is drawn
  // in a scalable face instead. Where the system has no such face (Linux),
  // the desktop's face draws them all. Within a pixel, as the bitmap that
  // falls short of a scaled height by at most one is kept.
  auto members = TPublished<TTestForm>("TTestForm").Field("Label1", &TTestForm::Label1);
  for (int height : {11, 13, 16, 22, 32}) {
    SCOPED_TRACE("Font.Height = -" + std::to_string(height));
    const std::string description =
        "object Form1: TTestForm\n  Font.Height = -" + std::to_string(height) +
        "\n  Font.Name = 'MS Sans Serif'\n"
        "  object Label1: TLabel\n    Caption = 'Status'\n  end\nend\n";
    // The form is never shown: the font and the label's automatic size must already hold once the
    // description has been read.
    TTestForm form(nullptr, description.c_str(), members);
    EXPECT_NEAR(FontPixelSize(form.Label1), height, 1);
    EXPECT_FALSE(FontIsFixedPitch(form.Label1));
    // The description gives the label no size, so its height comes from the text and has to grow
    // with the font.
    EXPECT_GE(form.Label1->GetHeight(), height);
  }
}

}  // namespace
