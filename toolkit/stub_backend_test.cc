// A third backend, written against backend.h alone: it shows nothing, and
// keeps each control's text and bounds. Linked with the shared code and no
// other backend, so that a member that backend.h asks for and no backend
// here has yet fails this build by its name; and it shows that the shared
// code works on what the contract says.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolkit/backend.h"
#include "toolkit/vcl.h"

namespace {

// What the stub remembers of one control, in place of a real window. The shared code fills it
// through the members below, and the test reads it back through StubOf.
struct TStubControl : TControlImpl {
  AnsiString text;
  int left = 0, top = 0, width = 0, height = 0;
  bool shown = false, auto_size = true;
  TControl* named = nullptr;
  std::vector<TControl*> tab_chain;
};

// The unchecked cast holds because the form, button, label and edit constructors below each hand
// TControl a TStubControl.
TStubControl* StubOf(const TControl* control) {
  return static_cast<TStubControl*>(control->Handle());
}

}  // namespace

// -- TApplication -------------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}
// Returns at once, so that Run in the test does not block.
void TApplication::RunEventLoop() {}
void TApplication::Terminate() {}
void TApplication::ProcessMessages() {}
void TApplication::ShowException(Exception*) {}
TCommandScope::TCommandScope() {}
TCommandScope::~TCommandScope() {}

// -- TControl -----------------------------------------------------------------

void TControl::SetText(const AnsiString& text) {
  // Stored before Adjust runs, so that an override that measures the text would find the new one.
  StubOf(this)->text = text;
  Adjust();
}
AnsiString TControl::GetText() const { return StubOf(this)->text; }
void TControl::SetBounds(int left, int top, int width, int height) {
  TStubControl* stub = StubOf(this);
  stub->left = left;
  stub->top = top;
  stub->width = width;
  stub->height = height;
}
int TControl::GetLeft() const { return StubOf(this)->left; }
int TControl::GetTop() const { return StubOf(this)->top; }
int TControl::GetWidth() const { return StubOf(this)->width; }
int TControl::GetHeight() const { return StubOf(this)->height; }
bool TControl::HasWindow() const { return true; }
// A null parent means that the control is taken off its window, so it no longer counts as shown.
void TControl::PlaceWindow(TControl* parent) { StubOf(this)->shown = parent != nullptr; }
void TControl::LinkTabChain(const std::vector<TControl*>& chain) {
  StubOf(this)->tab_chain = chain;
}

// -- TForm --------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TControl(owner, std::make_unique<TStubControl>()) {
  // A starting size only: the description read by a derived form's constructor replaces it, here
  // with 350 by 228.
  SetBounds(0, 0, 320, 240);
}
void TForm::Show() { StubOf(this)->shown = true; }
void TForm::Close() {
  // Cleared before FormClosed, so that shared code told of the closing already finds the form
  // invisible.
  StubOf(this)->shown = false;
  FormClosed(this);
}
bool TForm::GetVisible() const { return StubOf(this)->shown; }
void TForm::SetBounds(int left, int top, int width, int height) {
  // The qualified call is needed: an unqualified SetBounds would call this function again without
  // end.
  TControl::SetBounds(left, top, width, height);
}
int TForm::GetLeft() const { return TControl::GetLeft(); }
int TForm::GetTop() const { return TControl::GetTop(); }
int TForm::GetWidth() const { return TControl::GetWidth(); }
int TForm::GetHeight() const { return TControl::GetHeight(); }
void TForm::SetButtonFaceColor() {}
void TForm::SetFontName(const AnsiString&) {}
void TForm::SetFontPixelHeight(int) {}
void TForm::SetFontStyle(bool, bool, bool, bool) {}

// -- The standard controls and the file dialogs -------------------------------

TButton::TButton(TComponent* owner) : TControl(owner, std::make_unique<TStubControl>()) {}
TLabel::TLabel(TComponent* owner) : TControl(owner, std::make_unique<TStubControl>()) {}
// Just recorded: Adjust does nothing in this backend, so the label's bounds stay as they were set.
void TLabel::SetAutoSize(bool auto_size) { StubOf(this)->auto_size = auto_size; }
bool TLabel::GetAutoSize() const { return StubOf(this)->auto_size; }
void TLabel::Adjust() {}
void TLabel::NameControl(TControl* control, bool named) {
  // SetFocusControl takes back the old name before it gives the new one, so a single pointer is
  // enough: changing from one control to another passes through null and ends at the new control.
  StubOf(this)->named = named ? control : nullptr;
}
TEdit::TEdit(TComponent* owner) : TControl(owner, std::make_unique<TStubControl>()) {}
bool TOpenDialog::Execute() { return false; }

namespace {

class TStubForm : public TForm {
 public:
  // These three stay null until ReadForm creates the controls and fills them in through the table
  // of published members.
  TButton* Button1 = nullptr;
  TLabel* Label1 = nullptr;
  TEdit* Edit1 = nullptr;
  int clicks = 0;
  void Button1Click(TObject*) { ++clicks; }
  explicit TStubForm(TComponent* owner) : TForm(owner) {
    // Static, so the table is built once, at the first construction, and serves later forms too.
    // The names in it must match those in the description, as Button1Click does in the OnClick
    // line.
    static const TPublished<TStubForm> members = TPublished<TStubForm>("TStubForm")
                                                     .Field("Button1", &TStubForm::Button1)
                                                     .Field("Label1", &TStubForm::Label1)
                                                     .Field("Edit1", &TStubForm::Edit1)
                                                     .Method("Button1Click", &TStubForm::Button1Click);
    // Label1 comes before Edit1 on purpose of the lookup: its FocusControl names a control not yet
    // read at that point, so the link can only be made once the whole form is there, in
    // TLabel::Loaded.
    ReadForm(
        "object Form1: TStubForm\n"
        "  Left = 410\n  Top = 269\n  Width = 350\n  Height = 228\n  Caption = 'Stub'\n"
        "  object Label1: TLabel\n    Caption = 'Status'\n    FocusControl = Edit1\n  end\n"
        "  object Button1: TButton\n    TabOrder = 0\n    OnClick = Button1Click\n  end\n"
        "  object Edit1: TEdit\n    Left = 88\n    TabOrder = 1\n  end\n"
        "end\n",
        members);
  }
};

// Takes one form through its life on the stub: created from its description, clicked, run and
// closed. The checks compare what the shared code passed to the backend with the values in the
// description.
TEST(StubBackend, CarriesTheSharedCode) {
  WithApplication([] {
    TStubForm* form = nullptr;
    Application->CreateForm(classid<TStubForm>, &form);
    EXPECT_EQ(form->GetText().str(), "Stub");
    EXPECT_EQ(form->GetLeft(), 410);
    EXPECT_EQ(form->GetHeight(), 228);
    EXPECT_EQ(form->Edit1->GetLeft(), 88);
    // Shows that the name Edit1 was resolved to the control itself and reached NameControl.
    EXPECT_EQ(StubOf(form->Label1)->named, form->Edit1);
    // The order follows TabOrder, 0 for Button1 and 1 for Edit1; Label1 takes no focus and is not
    // in the chain.
    EXPECT_EQ(StubOf(form)->tab_chain, (std::vector<TControl*>{form->Button1, form->Edit1}));
    // Goes through TButton::Click and CallHandler to the handler bound by name, which raises the
    // count from 0 to 1.
    form->Button1->Click();
    EXPECT_EQ(form->clicks, 1);
    Application->Run();  // the stub's loop returns at once
    // The test does not call Show itself, so it is the shared code that has made the form visible
    // by now.
    EXPECT_TRUE(form->GetVisible());
    form->Close();
    EXPECT_FALSE(form->GetVisible());
    return 0;
  });
}

}  // namespace
