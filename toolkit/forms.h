// Forms (top-level windows built from a window description) and the
// application object that creates them and runs the event loop.
//
//   class TForm1 : public TForm {
//    public:  // the members the description names
//     TButton* Button1;
//     void Button1Click(TObject* Sender);
//     explicit TForm1(TComponent* Owner);
//   };
//   const TPublished<TForm1>& Published() {
//     static const TPublished<TForm1> members =
//         TPublished<TForm1>("TForm1")
//             .Field("Button1", &TForm1::Button1)
//             .Method("Button1Click", &TForm1::Button1Click);
//     return members;
//   }
//   TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
//     ReadForm(kDescriptionText, Published());
//   }
//
//   Application->CreateForm(classid<TForm1>, &Form1);
//   Application->Run();
#ifndef WZC_TOOLKIT_FORMS_H_
#define WZC_TOOLKIT_FORMS_H_

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/controls.h"

class TForm;

// The members a form class offers to its window description, by name: the
// component fields it fills and the handlers its events may be bound to.
class TPublishedMembers {
 public:
  struct Field {
    std::string name;
    // Stores the component in the form's field; false when the field's
    // class cannot hold it.
    std::function<bool(TForm&, TComponent*)> assign;
    // Sets the form's field to null.
    std::function<void(TForm&)> clear;
  };
  struct Method {
    std::string name;
    std::function<TNotifyEvent(TForm&)> bind;
  };

  explicit TPublishedMembers(std::string class_name)
      : class_name_(std::move(class_name)) {}
  const std::string& ClassName() const { return class_name_; }
  const Field* FindField(const std::string& name) const;
  const Method* FindMethod(const std::string& name) const;
  const std::vector<Field>& Fields() const { return fields_; }

 protected:
  std::string class_name_;
  std::vector<Field> fields_;
  std::vector<Method> methods_;
};

template <class F>
class TPublished : public TPublishedMembers {
 public:
  explicit TPublished(std::string class_name)
      : TPublishedMembers(std::move(class_name)) {}

  template <class C>
  TPublished& Field(const char* name, C* F::*member) {
    fields_.push_back({name, [member](TForm& form, TComponent* component) {
                         C* typed = dynamic_cast<C*>(component);
                         if (!typed) return false;
                         static_cast<F&>(form).*member = typed;
                         return true;
                       },
                       [member](TForm& form) {
                         static_cast<F&>(form).*member = nullptr;
                       }});
    return *this;
  }

  TPublished& Method(const char* name, void (F::*handler)(TObject*)) {
    methods_.push_back({name, [handler](TForm& form) -> TNotifyEvent {
                          F* self = &static_cast<F&>(form);
                          return [self, handler](TObject* sender) {
                            (self->*handler)(sender);
                          };
                        }});
    return *this;
  }
};

class TForm : public TControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // Shows the form in front (Run shows the main form).
  void Show();
  // Hides the form at once, from anywhere: an event handler (also one that
  // goes on afterwards), a timer, before Show, or again. Closing the
  // application's main form ends Run once the handler has returned, its
  // error display or dialogs after the Close included. The form is kept:
  // Show shows it again.
  void Close();
  // Whether the form is shown: from Show until it is closed.
  bool GetVisible() const;

  void SetBounds(int left, int top, int width, int height) override;
  int GetLeft() const override;
  int GetTop() const override;
  int GetWidth() const override;
  int GetHeight() const override;

  const char* ClassName() const override { return "TForm"; }
  void ApplySetting(const TDescriptionSetting& setting) override;

 protected:
  // Builds the form and its components from a window description: applies
  // the form's settings, creates each component owned by the form, stores
  // it in the field of its name and binds its events to handlers by name.
  // Throws Exception when the description is malformed or names a member
  // or handler that `published` does not offer, or when a published field
  // is left without a component. A component stored so that is destroyed
  // before the form leaves its field null.
  void ReadForm(std::string_view description,
                const TPublishedMembers& published);

  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The backend's part (backend.h) of the form's settings: the button face as its
  // background, and the font of the form and of every control on it. A
  // font name the system does not have gives the desktop's own face (a plain
  // sans-serif one on the usual desktops).
  void SetButtonFaceColor();
  void SetFontName(const AnsiString& name);
  void SetFontPixelHeight(int pixels);
  void SetFontStyle(bool bold, bool italic, bool underline, bool strike_out);

  // The fields ReadForm filled, each with its component. Once the form's
  // own destruction has begun, its class's fields are gone and this is no
  // longer called: the components it owns go while it is a TControl.
  struct Reference {
    TComponent* component;
    std::function<void(TForm&)> clear;
  };
  std::vector<Reference> references_;
};

// Names a form class for TApplication::CreateForm.
template <class F>
struct TFormClass {};
template <class F>
inline constexpr TFormClass<F> classid{};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // Prepares the application for creating forms.
  void Initialize();

  // Creates a form of class F owned by the application and stores it in
  // *reference; the first form created is the main form. When F's
  // constructor throws, *reference is left as it was. Once the main form is
  // destroyed there is none (and Run, if it runs, ends).
  template <class F>
  void CreateForm(TFormClass<F>, F** reference) {
    F* form = new F(this);
    *reference = form;
    if (!main_form_) main_form_ = form;
  }
  TForm* GetMainForm() const { return main_form_; }

  // Shows the main form and runs the event loop until the main form is
  // closed or destroyed; returns at once when there is no main form.
  // Errors raised in event handlers are shown by HandleException and the
  // loop goes on.
  void Run();
  // Ends Run, once the event handler that calls it has returned; outside
  // Run it does nothing. A dialog that runs then, or that the handler opens
  // after it, ends with it.
  void Terminate();

  // Handles every event that is waiting, repaints included, and returns as
  // soon as none is left. It is called from inside a command (an event
  // handler that is still running), so the user's clicks and keys on the
  // program's windows among those events are dropped: they would start
  // commands inside this one. A modal dialog opened meanwhile keeps its
  // own.
  void ProcessMessages();

  // Shows the error's message, under the application's title, and returns
  // once the user has dismissed it.
  void ShowException(Exception* error);

  // Shows the error being handled, from inside a catch block: an Exception
  // or a standard exception with its message, anything else with an empty
  // message.
  void HandleException(TObject* sender);

  // The application's name as the user reads it: the title of the error
  // display. The start-up sets it from ProgramInfo (winmain.h) before
  // WinMain runs; while it is empty, the error display carries a name for
  // the program of the backend's choosing.
  void SetTitle(const AnsiString& title) { title_ = title; }
  const AnsiString& GetTitle() const { return title_; }

  const char* ClassName() const override { return "TApplication"; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  AnsiString title_;
  TForm* main_form_ = nullptr;
  bool running_ = false;  // Run's event loop runs

  // The backend's (backend.h) event loop of Run: returns once Terminate has ended it.
  void RunEventLoop();
};

// The application object: exists before the application's entry runs and
// outlives it.
extern TApplication* Application;

#endif  // WZC_TOOLKIT_FORMS_H_
