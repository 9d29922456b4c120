// TForm on Qt: a top-level QWidget fitted to its outer frame.
#include "toolkit/forms.h"

#include <QCloseEvent>
#include <QFontDatabase>

#include "toolkit/qt/qt_bridge.h"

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

}  // namespace

TForm::TForm(TComponent* owner)
    : TControl(owner, std::make_unique<TQtControl>(new FormWidget(this))) {
  QWidget* w = WidgetOf(this);
  w->setAttribute(Qt::WA_QuitOnClose, false);
  FormOf(this)->SetOuter(QRect(0, 0, 320, 240));
}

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

void TForm::SetButtonFaceColor() {
  // The button face is the colour of dialogs.
  QWidget* w = WidgetOf(this);
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

void TForm::SetFontName(const AnsiString& name) {
  QWidget* w = WidgetOf(this);
  QString family = ToQt(name);
  QFont font = w->font();
  if (QFontDatabase::hasFamily(family)) {
    font.setFamilies({family});
  } else {
    font.setFamilies({QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
  }
  w->setFont(font);
}

void TForm::SetFontPixelHeight(int pixels) {
  QWidget* w = WidgetOf(this);
  QFont font = w->font();
  font.setPixelSize(pixels);
  w->setFont(font);
}

void TForm::SetFontStyle(bool bold, bool italic, bool underline, bool strike_out) {
  QWidget* w = WidgetOf(this);
  QFont font = w->font();
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strike_out);
  w->setFont(font);
}
