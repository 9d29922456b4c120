#include "toolkit/stdctrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "toolkit/description.h"
#include "toolkit/qt_bridge.h"

namespace {

// A push button that is also pressed with Enter while it has the focus.
class ButtonWidget : public QPushButton {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// Static text that can follow its text and font with its size.
class LabelWidget : public QLabel {
 public:
  bool auto_size = true;
  void Fit() {
    if (auto_size) resize(sizeHint());
  }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) Fit();
  }
};

}  // namespace

TButton::TButton(TComponent* owner)
    : TControl(owner, std::make_unique<TControlImpl>(new ButtonWidget)) {
  QPushButton* button = static_cast<QPushButton*>(WidgetOf(this));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

void TButton::Click() { CallHandler(OnClick, this); }

TNotifyEvent* TButton::FindEvent(const std::string& name) {
  return name == "OnClick" ? &OnClick : nullptr;
}

TLabel::TLabel(TComponent* owner)
    : TControl(owner, std::make_unique<TControlImpl>(new LabelWidget)) {
  LabelWidget* label = static_cast<LabelWidget*>(WidgetOf(this));
  label->setFocusPolicy(Qt::NoFocus);
  label->setTextFormat(Qt::PlainText);
}

void TLabel::SetAutoSize(bool auto_size) {
  static_cast<LabelWidget*>(WidgetOf(this))->auto_size = auto_size;
  Adjust();
}

bool TLabel::GetAutoSize() const {
  return static_cast<LabelWidget*>(WidgetOf(this))->auto_size;
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  Adjust();
}

void TLabel::Adjust() { static_cast<LabelWidget*>(WidgetOf(this))->Fit(); }

void TLabel::ApplySetting(const TDescriptionSetting& setting) {
  if (setting.name != "AutoSize") return TControl::ApplySetting(setting);
  std::string value = IdentifierSetting(GetName(), setting);
  if (value != "True" && value != "False") {
    throw Exception(GetName() + ".AutoSize (line " +
                    std::to_string(setting.line) + "): expected True or False");
  }
  SetAutoSize(value == "True");
}

TEdit::TEdit(TComponent* owner)
    : TControl(owner, std::make_unique<TControlImpl>(new QLineEdit)) {
  WidgetOf(this)->setFocusPolicy(Qt::StrongFocus);
}
