// The toolkit's own behaviour where it imitates the original toolkit, on a
// real X server: binding a window description by name, ownership, file
// dialog filters, default extension and overwrite question, and errors
// raised in event handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/testing/modal_script.h"
#include "toolkit/vcl.h"

namespace fs = std::filesystem;

namespace {

class TTestForm : public TForm {
 public:
  TButton* Button1 = nullptr;
  TEdit* Edit1 = nullptr;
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

TPublished<TTestForm> ButtonAndEdit() {
  return TPublished<TTestForm>("TTestForm")
      .Field("Button1", &TTestForm::Button1)
      .Field("Edit1", &TTestForm::Edit1)
      .Method("Button1Click", &TTestForm::Button1Click);
}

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
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(&form)));
  QWidget* button = WidgetOf(form.Button1);
  // The lower TabOrder has the focus first; Tab goes on to the button.
  EXPECT_TRUE(WidgetOf(form.Edit1)->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(button->hasFocus());
  // A click, Enter and Space press the button.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(form.clicks, 1);
  EXPECT_EQ(form.sender, form.Button1);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Space);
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
    EXPECT_EQ(ErrorOf([&] { TTestForm form(nullptr, c.description, ButtonAndEdit()); }),
              c.error)
        << c.description;
  }
}

TEST(ReadForm, RejectsDialogOptionsItDoesNotImplement) {
  auto members = TPublished<TTestForm>("TTestForm").Field("Dialog1", &TTestForm::Dialog1);
  EXPECT_EQ(ErrorOf([&] {
              TTestForm form(nullptr,
                             "object Form1: TTestForm\n object Dialog1: TSaveDialog\n"
                             "  Options = [ofOverwritePrompt, ofAllowMultiSelect]\n end\nend",
                             members);
            }),
            "not supported by this toolkit: Dialog1.Options: ofAllowMultiSelect (line 3)");
}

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
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete third;  // leaves its owner
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  // Each logs when its destruction begins, before what it owns goes.
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 21, 1}));
}

// Notes what it is told.
class TWatcher : public TComponent {
 public:
  using Told = std::vector<std::pair<const void*, TOperation>>;
  using TComponent::TComponent;
  Told told;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    told.push_back({component, operation});
  }
};

TEST(TComponent, LinkedComponentsAndTheOwnerAreToldOfOneGoing) {
  TWatcher owner(nullptr), watcher(nullptr), unlinked(nullptr);
  auto* owned = new TComponent(&owner);
  auto* other = new TComponent(nullptr);
  auto* gone_first = new TWatcher(nullptr);
  owned->FreeNotification(&watcher);
  other->FreeNotification(&watcher);
  other->FreeNotification(&watcher);  // once is enough
  other->FreeNotification(gone_first);
  other->FreeNotification(&unlinked);
  other->RemoveFreeNotification(&unlinked);
  const void* owned_at = owned;
  const void* other_at = other;
  delete gone_first;  // `other` no longer tells it
  delete owned;
  delete other;
  EXPECT_EQ(watcher.told, (TWatcher::Told{{owned_at, opRemove}, {other_at, opRemove}}));
  EXPECT_EQ(owner.told, (TWatcher::Told{{owned_at, opInsert}, {owned_at, opRemove}}));
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_TRUE(unlinked.told.empty());
}

TEST(TComponent, FormDestroysItsControlsAndTheirWindows) {
  auto* form = new TTestForm(nullptr, kButtonAndEdit, ButtonAndEdit());
  form->Show();
  QPointer<QWidget> button = WidgetOf(form->Button1);
  QPointer<QWidget> window = WidgetOf(form);
  delete form;
  EXPECT_TRUE(button.isNull());
  EXPECT_TRUE(window.isNull());
}

TEST(NameFilters, TurnFilterStringsIntoOneEntryPerFileType) {
  struct Case {
    const char* filter;
    QStringList want;
  } cases[] = {
      {"WAV (*.wav)|*.wav", {"WAV (*.wav)"}},
      {"Bin\xC3\xA4rdatei (*.bin)|*.bin", {QString::fromUtf8("Bin\xC3\xA4rdatei (*.bin)")}},
      {"Sound|*.wav;*.wave", {"Sound (*.wav *.wave)"}},
      {"A (*.a)|*.a|All files|*", {"A (*.a)", "All files (*)"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFilters(c.filter), c.want) << c.filter;
  EXPECT_EQ(ErrorOf([] { NameFilters("Bin|"); }), "filter 'Bin|': 'Bin' has no pattern");
  TOpenDialog dialog(nullptr);
  EXPECT_EQ(ErrorOf([&] { dialog.SetFilter("WAV"); }), "filter 'WAV': 'WAV' has no pattern");
  EXPECT_EQ(dialog.GetFilter().str(), "");
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("toolkit_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(DialogTest, SaveDialogAddsTheDefaultExtensionAndOffersOneFileType) {
  TSaveDialog dialog(nullptr);
  dialog.SetName("SaveDialog1");
  dialog.SetDefaultExt("bin");
  dialog.SetFilter("Bin\xC3\xA4rdatei (*.bin)|*.bin");
  dialog.SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  QStringList offered;
  bool asks = false, sizable = false;
  ModalScript script;
  script.Then<QFileDialog>([&](QFileDialog* d) {
    offered = d->nameFilters();
    asks = !d->testOption(QFileDialog::DontConfirmOverwrite);
    sizable = d->isSizeGripEnabled();
    ModalScript::TypeName(Path("image"))(d);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(dialog.GetFileName().str(), Path("image.bin"));
  EXPECT_EQ(offered, QStringList{QString::fromUtf8("Bin\xC3\xA4rdatei (*.bin)")});
  EXPECT_TRUE(asks);
  EXPECT_TRUE(sizable);
}

TEST_F(DialogTest, SaveDialogAsksBeforeReturningAnExistingName) {
  std::ofstream(Path("old.bin")) << "old";
  TSaveDialog dialog(nullptr);
  dialog.SetDefaultExt("bin");
  dialog.SetOptions({ofOverwritePrompt});
  {
    // No: the dialog stays open; then Cancel.
    ModalScript script;
    script.Then<QFileDialog>(ModalScript::TypeName(Path("old.bin")))
        .Then<QMessageBox>(script.Press(QMessageBox::No))
        .ThenAgain<QFileDialog>(ModalScript::Cancel());
    EXPECT_FALSE(dialog.Execute());
    script.Finish();
    EXPECT_EQ(script.Failure(), "");
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].find("old.bin already exists"), std::string::npos)
        << script.Messages()[0];
  }
  {
    ModalScript script;
    script.Then<QFileDialog>(ModalScript::TypeName(Path("old")))
        .Then<QMessageBox>(script.Press(QMessageBox::Yes));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(dialog.GetFileName().str(), Path("old.bin"));
  }
}

TEST_F(DialogTest, OpenDialogReturnsTheNameUnchangedOrFalseOnCancel) {
  // A name with non-ASCII characters keeps its bytes.
  const std::string name = Path("Gr\xC3\xB6\xC3\x9F" "e \xE2\x98\xBA.wav");
  std::ofstream(name) << "RIFF";
  TOpenDialog dialog(nullptr);
  dialog.SetFilter("WAV (*.wav)|*.wav");
  QStringList offered;
  {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* d) {
      offered = d->nameFilters();
      ModalScript::TypeName(name)(d);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(dialog.GetFileName().str(), name);
  EXPECT_EQ(offered, QStringList{"WAV (*.wav)"});
  {
    ModalScript script;
    script.Then<QFileDialog>(ModalScript::Cancel());
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(script.Failure(), "");
  }
  EXPECT_EQ(dialog.GetFileName().str(), name);
}

// A form built in code, for the event loop tests.
class TLoopForm : public TForm {
 public:
  TButton* Button1;
  explicit TLoopForm(TComponent* owner) : TForm(owner), Button1(new TButton(this)) {
    Button1->SetParent(this);
    Button1->SetBounds(10, 10, 75, 25);
  }
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Application;
    Application = &app_;
  }
  void TearDown() override { Application = saved_; }
  TApplication app_{nullptr};
  TApplication* saved_ = nullptr;
};

TEST_F(LoopTest, ErrorInAHandlerIsShownAndTheLoopGoesOn) {
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  ASSERT_EQ(Application->GetMainForm(), form);
  int thrown = 0;
  form->Button1->OnClick = [&](TObject*) {
    switch (thrown++) {
      case 0: throw Exception("boom");
      case 1: throw std::runtime_error("cannot open 'x.wav' for reading: No such file or directory");
      default: throw 42;
    }
  };
  ModalScript script;
  script.Then<QMessageBox>(script.Press(QMessageBox::Ok))
      .Then<QMessageBox>(script.Press(QMessageBox::Ok))
      .Then<QMessageBox>(script.Press(QMessageBox::Ok));
  QTimer::singleShot(50, [&] {
    for (int i = 0; i < 3; ++i) QTest::mouseClick(WidgetOf(form->Button1), Qt::LeftButton);
    form->Close();
  });
  Application->Run();  // returns once the main form is closed
  EXPECT_EQ(thrown, 3);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(),
            (std::vector<std::string>{
                "boom", "cannot open 'x.wav' for reading: No such file or directory", ""}));
}

TEST_F(LoopTest, ProcessMessagesHandlesWhatIsWaitingAndReturns) {
  bool ran = false;
  QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
  Application->ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST_F(LoopTest, CreateFormLeavesTheReferenceWhenTheConstructorThrows) {
  struct TFailing : TForm {
    explicit TFailing(TComponent* owner) : TForm(owner) {
      new TButton(this);
      throw Exception("no window");
    }
  };
  TFailing* form = nullptr;
  EXPECT_EQ(ErrorOf([&] { Application->CreateForm(classid<TFailing>, &form); }), "no window");
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
  EXPECT_EQ(Application->GetMainForm(), nullptr);
}

// An application object of its own in place of the global one while it
// lives, so that a case starts without a main form.
class TOwnApplication {
 public:
  TOwnApplication() : saved_(Application) { Application = &app_; }
  ~TOwnApplication() { Application = saved_; }

 private:
  TApplication app_{nullptr};
  TApplication* saved_;
};

// Runs the loop until it ends or `limit_ms` passes: true when it ended of
// itself.
bool RunEnds(int limit_ms = 5000) {
  bool ended = true;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&] {
    ended = false;
    Application->Terminate();
  });
  limit.start(limit_ms);
  Application->Run();
  return ended;
}

TEST(Lifetime, NothingUsesAMainFormThatIsGone) {
  struct Case {
    const char* then;
    std::function<void()> act;
  } cases[] = {
      {"ShowException",
       [] {
         ModalScript script;
         script.Then<QMessageBox>(script.Press(QMessageBox::Ok));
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
         script.Then<QFileDialog>(ModalScript::Cancel());
         TOpenDialog dialog(nullptr);
         EXPECT_FALSE(dialog.Execute());
         EXPECT_EQ(script.Failure(), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("main form destroyed, then ") + c.then);
    TOwnApplication app;
    TLoopForm* form = nullptr;
    Application->CreateForm(classid<TLoopForm>, &form);
    form->Show();
    delete form;
    EXPECT_EQ(Application->GetMainForm(), nullptr);
    c.act();
  }
}

TEST(Lifetime, RunEndsWhenItsMainFormIsDestroyed) {
  TOwnApplication app;
  TLoopForm* form = nullptr;
  Application->CreateForm(classid<TLoopForm>, &form);
  QTimer::singleShot(0, [form] { delete form; });
  EXPECT_TRUE(RunEnds()) << "Run went on without its main form";
  EXPECT_EQ(Application->GetMainForm(), nullptr);
}

TEST(Lifetime, ControlShownOnAnotherFormGoesWithThatForm) {
  // Form A owns the button; form B shows it.
  auto* a = new TTestForm(nullptr, kButtonAndEdit, ButtonAndEdit());
  {
    TForm b(nullptr);
    a->Button1->SetParent(&b);
    b.Show();
  }
  EXPECT_EQ(a->Button1, nullptr);
  EXPECT_EQ(a->FindComponent("Button1"), nullptr);
  // What A still has works.
  for (int i = 0; i < a->ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(a->Components(i));
    ASSERT_NE(control, nullptr);
    control->SetText("still here");
    EXPECT_EQ(control->GetText().str(), "still here");
  }
  delete a;
}

TEST(Lifetime, PublishedFieldOfADestroyedComponentIsNull) {
  TTestForm form(nullptr, kButtonAndEdit, ButtonAndEdit());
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
  form->Button1->OnClick = [&](TObject*) {
    if (calls++ == 0) throw Exception("boom");
  };
  ModalScript script;
  script.Then<QMessageBox>(script.Press(QMessageBox::Ok));
  QTimer::singleShot(0, [&] {
    form->Button1->Click();
    returned = true;
    QTest::mouseClick(WidgetOf(form->Button1), Qt::LeftButton);
    form->Close();
  });
  EXPECT_TRUE(RunEnds());
  EXPECT_TRUE(returned);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"boom"});
}

TEST(TForm, TakesItsOuterGeometryFontAndLabelSize) {
  auto members = TPublished<TTestForm>("TTestForm");
  TTestForm form(nullptr,
                 "object Form1: TTestForm\n"
                 "  Left = 410\n  Top = 269\n  Width = 350\n  Height = 228\n"
                 "  Font.Height = -11\n  Font.Name = 'No Such Face'\n"
                 "end\n",
                 members);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(88, 96, 30, 13);
  label->SetText("A longer status text");
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(&form)));
  // No window manager runs here, so the window has no frame: the outer
  // size is the client size.
  EXPECT_EQ(WidgetOf(&form)->frameGeometry(), QRect(410, 269, 350, 228));
  EXPECT_EQ(form.GetLeft(), 410);
  EXPECT_EQ(form.GetHeight(), 228);
  QFontInfo font(WidgetOf(&form)->font());
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_FALSE(font.fixedPitch());
  QWidget* shown = WidgetOf(label);
  EXPECT_EQ(shown->pos(), QPoint(88, 96));
  EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance("A longer status text"));
  EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
}

}  // namespace
