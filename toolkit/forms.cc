#include "toolkit/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <set>

#include <xcb/xcb.h>

#include "toolkit/description.h"
#include "toolkit/dialogs.h"
#include "toolkit/qt_bridge.h"
#include "toolkit/stdctrls.h"

TApplication* Application = nullptr;

namespace {

// A top-level window whose stored position and size are those of its outer
// frame. The window manager adds the frame after the window is shown; when
// its size becomes known (or changes), the client area is fitted once more
// so that the outer size is the stored one. Resizing by the user or by the
// window manager is left alone.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

  void SetOuter(const QRect& outer) {
    outer_ = outer;
    Fit();
  }
  QRect Outer() const { return isVisible() ? frameGeometry() : outer_; }

 protected:
  bool event(QEvent* event) override {
    bool handled = QWidget::event(event);
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        if (isVisible() && Frame() != fitted_to_) Fit();
        break;
      default:
        break;
    }
    return handled;
  }

  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (Application && Application->GetMainForm() == form_) {
      Application->Terminate();
    }
  }

 private:
  QMargins Frame() const {
    if (!isVisible()) return fitted_to_;
    QRect outside = frameGeometry(), inside = geometry();
    return QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                    outside.right() - inside.right(),
                    outside.bottom() - inside.bottom());
  }

  void Fit() {
    fitted_to_ = Frame();
    resize(outer_.width() - fitted_to_.left() - fitted_to_.right(),
           outer_.height() - fitted_to_.top() - fitted_to_.bottom());
    move(outer_.topLeft());
  }

  TForm* form_;
  QRect outer_{0, 0, 320, 240};
  QMargins fitted_to_;  // the frame the client size was last fitted to
};

FormWidget* FormOf(const TControl* form) {
  return static_cast<FormWidget*>(WidgetOf(form));
}

TComponent* CreateComponent(const TDescriptionObject& object,
                            TComponent* owner) {
  const std::string& name = object.class_name;
  if (name == "TButton") return new TButton(owner);
  if (name == "TLabel") return new TLabel(owner);
  if (name == "TEdit") return new TEdit(owner);
  if (name == "TOpenDialog") return new TOpenDialog(owner);
  if (name == "TSaveDialog") return new TSaveDialog(owner);
  throw Exception("window description, line " + std::to_string(object.line) +
                  ": unknown component class '" + name + "'");
}

std::string True(const AnsiString& owner, const TDescriptionSetting& setting) {
  std::string value = IdentifierSetting(owner, setting);
  if (value != "True" && value != "False") {
    throw Exception(owner + "." + setting.name + " (line " +
                    std::to_string(setting.line) + "): expected True or False");
  }
  return value;
}

}  // namespace

// -- TPublishedMembers ------------------------------------------------------

const TPublishedMembers::Field* TPublishedMembers::FindField(
    const std::string& name) const {
  for (const Field& f : fields_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const TPublishedMembers::Method* TPublishedMembers::FindMethod(
    const std::string& name) const {
  for (const Method& m : methods_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// -- TForm ------------------------------------------------------------------

TForm::TForm(TComponent* owner)
    : TControl(owner, std::make_unique<TControlImpl>(new FormWidget(this))) {
  QWidget* w = WidgetOf(this);
  w->setAttribute(Qt::WA_QuitOnClose, false);
  FormOf(this)->SetOuter(QRect(0, 0, 320, 240));
}

TForm::~TForm() = default;

void TForm::Show() {
  QWidget* w = WidgetOf(this);
  w->show();
  w->raise();
  w->activateWindow();
}

void TForm::Close() { WidgetOf(this)->close(); }

bool TForm::GetVisible() const { return WidgetOf(this)->isVisible(); }

void TForm::SetBounds(int left, int top, int width, int height) {
  FormOf(this)->SetOuter(QRect(left, top, width, height));
}
int TForm::GetLeft() const { return FormOf(this)->Outer().left(); }
int TForm::GetTop() const { return FormOf(this)->Outer().top(); }
int TForm::GetWidth() const { return FormOf(this)->Outer().width(); }
int TForm::GetHeight() const { return FormOf(this)->Outer().height(); }

void TForm::ApplySetting(const TDescriptionSetting& setting) {
  const AnsiString owner = GetName();
  const std::string& name = setting.name;
  QWidget* w = WidgetOf(this);
  auto unsupported = [&](const std::string& value) {
    NotSupported(owner + "." + name + " = " + value + " (line " +
                 std::to_string(setting.line) + ")");
  };
  if (name == "Color") {
    std::string color = IdentifierSetting(owner, setting);
    if (color != "clBtnFace") unsupported(color);
    // The button face is the colour of dialogs.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    w->setPalette(palette);
    w->setAutoFillBackground(true);
  } else if (name == "Font.Name") {
    QString family = ToQt(TextSetting(owner, setting));
    QFont font = w->font();
    if (QFontDatabase::hasFamily(family)) {
      font.setFamilies({family});
    } else {
      font.setFamilies({QStringLiteral("Sans Serif")});
      font.setStyleHint(QFont::SansSerif);
    }
    w->setFont(font);
  } else if (name == "Font.Height") {
    // A negative height gives the characters' height in pixels.
    int height = NumberSetting(owner, setting);
    if (height >= 0) unsupported(std::to_string(height));
    QFont font = w->font();
    font.setPixelSize(-height);
    w->setFont(font);
  } else if (name == "Font.Style") {
    QFont font = w->font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (const std::string& style : SetSetting(owner, setting)) {
      if (style == "fsBold") font.setBold(true);
      else if (style == "fsItalic") font.setItalic(true);
      else if (style == "fsUnderline") font.setUnderline(true);
      else if (style == "fsStrikeOut") font.setStrikeOut(true);
      else unsupported(style);
    }
    w->setFont(font);
  } else if (name == "Font.Color") {
    std::string color = IdentifierSetting(owner, setting);
    if (color != "clWindowText") unsupported(color);
  } else if (name == "Font.Charset") {
    std::string charset = IdentifierSetting(owner, setting);
    if (charset != "DEFAULT_CHARSET") unsupported(charset);
  } else if (name == "PixelsPerInch") {
    // Positions and sizes are taken as pixels at 96 pixels per inch; Qt
    // scales them on screens of other resolutions.
    int ppi = NumberSetting(owner, setting);
    if (ppi != 96) unsupported(std::to_string(ppi));
  } else if (name == "TextHeight") {
    NumberSetting(owner, setting);  // follows from the font
  } else if (name == "OldCreateOrder") {
    True(owner, setting);  // the form has no create or destroy event
  } else {
    TControl::ApplySetting(setting);
  }
}

void TForm::ReadForm(std::string_view description,
                     const TPublishedMembers& published) {
  TDescriptionObject root = ReadDescription(description);
  const std::string& form_class = published.ClassName();
  if (root.class_name != form_class) {
    throw Exception("window description, line " + std::to_string(root.line) +
                    ": describes a " + root.class_name + ", not a " +
                    form_class);
  }
  SetName(root.name);

  auto apply = [&](TComponent* component, const TDescriptionSetting& setting) {
    if (TNotifyEvent* event = component->FindEvent(setting.name)) {
      std::string handler = IdentifierSetting(component->GetName(), setting);
      const TPublishedMembers::Method* method = published.FindMethod(handler);
      if (!method) {
        throw Exception(form_class + " has no handler '" + handler + "' for " +
                        component->GetName().str() + "." + setting.name +
                        " (line " + std::to_string(setting.line) + ")");
      }
      *event = method->bind(*this);
    } else {
      component->ApplySetting(setting);
    }
  };

  for (const TDescriptionSetting& setting : root.settings) apply(this, setting);

  std::set<std::string> filled;
  for (const TDescriptionObject& child : root.children) {
    if (!child.children.empty()) {
      NotSupported("components inside " + child.name + " (line " +
                   std::to_string(child.line) + ")");
    }
    const TPublishedMembers::Field* field = published.FindField(child.name);
    if (!field) {
      throw Exception(form_class + " has no member '" + child.name +
                      "' for the " + child.class_name + " of line " +
                      std::to_string(child.line));
    }
    if (!filled.insert(child.name).second) {
      throw Exception("window description, line " +
                      std::to_string(child.line) + ": a second '" +
                      child.name + "'");
    }
    TComponent* component = CreateComponent(child, this);
    component->SetName(child.name);
    if (!field->assign(*this, component)) {
      throw Exception(form_class + "." + child.name + " cannot hold the " +
                      child.class_name + " of line " +
                      std::to_string(child.line));
    }
    references_.push_back({component, field->clear});
    if (auto* control = dynamic_cast<TControl*>(component)) {
      control->SetParent(this);
    }
    for (const TDescriptionSetting& setting : child.settings) {
      apply(component, setting);
    }
  }
  for (const TPublishedMembers::Field& field : published.Fields()) {
    if (!filled.count(field.name)) {
      throw Exception(form_class + "." + field.name +
                      " is not in the window description");
    }
  }
  UpdateTabChain();
}

void TForm::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  if (operation != opRemove) return;
  for (auto r = references_.begin(); r != references_.end();) {
    if (r->component == component) {
      r->clear(*this);
      r = references_.erase(r);
    } else {
      ++r;
    }
  }
}

// -- TApplication -----------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  if (!qApp) NotSupported("an application object without QApplication");
  QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  // The forms go while the application object is still whole.
  DestroyComponents();
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->Show();
  running_ = true;
  QApplication::exec();
  running_ = false;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == main_form_) {
    main_form_ = nullptr;
    if (running_) Terminate();
  }
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Hand what was painted to the X server now, not when the loop next
  // waits: the caller may hold the thread for a while.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_flush(x11->connection());
  }
}

void TApplication::ShowException(Exception* error) {
  QWidget* parent = nullptr;
  if (main_form_ && WidgetOf(main_form_)->isVisible()) {
    parent = WidgetOf(main_form_);
  }
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  ToQt(error ? error->Message : AnsiString()),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ErrorDisplay"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TApplication::HandleException(TObject*) {
  try {
    throw;
  } catch (Exception& error) {
    ShowException(&error);
  } catch (const std::exception& error) {
    Exception shown(error.what());
    ShowException(&shown);
  } catch (...) {
    Exception shown("");
    ShowException(&shown);
  }
}
