// The standard controls on Qt: QPushButton, QLabel and QLineEdit.
#include "toolkit/stdctrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "toolkit/qt/qt_bridge.h"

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
    : TControl(owner, std::make_unique<TQtControl>(new ButtonWidget)) {
  QPushButton* button = static_cast<QPushButton*>(WidgetOf(this));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

TLabel::TLabel(TComponent* owner)
    : TControl(owner, std::make_unique<TQtControl>(new LabelWidget)) {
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

void TLabel::Adjust() { static_cast<LabelWidget*>(WidgetOf(this))->Fit(); }

// Qt's buddy: the accessible name of a widget without one of its own is the
// text of the label whose buddy it is.
void TLabel::NameControl(TControl* control, bool named) {
  if (auto* label = static_cast<LabelWidget*>(WidgetOf(this))) {
    label->setBuddy(named ? WidgetOf(control) : nullptr);
  }
}

TEdit::TEdit(TComponent* owner)
    : TControl(owner, std::make_unique<TQtControl>(new QLineEdit)) {
  WidgetOf(this)->setFocusPolicy(Qt::StrongFocus);
}
