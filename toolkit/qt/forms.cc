// TForm on Qt: a top-level QWidget fitted to its outer frame.
#include "toolkit/forms.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QScreen>

#include "toolkit/qt/qt_bridge.h"

namespace {

// A top-level window whose stored position and size are those of its outer
// frame, placed on the screen it is on. The window manager adds the frame
// after the window is shown; until the frame is known, the client area is
// fitted to each frame reported, so that the outer size is the stored one.
// From then on the window's place and size are the user's and the window
// manager's: the window can be resized and maximized like any other (the
// frame changes then too), and the controls keep their places.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

  void SetOuter(const QRect& outer) {
    outer_ = outer;
    awaiting_frame_ = true;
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
        if (awaiting_frame_ && isVisible() && Frame() != fitted_to_ &&
            !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
          Fit();
        }
        break;
      default:
        break;
    }
    return handled;
  }

  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    FormClosed(form_);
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
    if (!fitted_to_.isNull()) awaiting_frame_ = false;
    QRect placed = OnScreen(outer_);
    resize(placed.width() - fitted_to_.left() - fitted_to_.right(),
           placed.height() - fitted_to_.top() - fitted_to_.bottom());
    move(placed.topLeft());
  }

  // The rectangle moved, and made smaller where it does not fit, into the
  // free area of the screen it lies on (or else the primary screen): a
  // position in pixels at 96 pixels per inch, which Qt scales by the
  // screen's scale factor, can lie partly off a screen of few pixels.
  static QRect OnScreen(QRect r) {
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    QRect area = screen->availableGeometry();
    // Scaled, the frame's extents and the screen's size are rounded to
    // whole pixels, by up to a pixel each: one to spare on every side
    // keeps the frame whole on the screen.
    if (screen->devicePixelRatio() != 1) area.adjust(1, 1, -1, -1);
    r.setSize(r.size().boundedTo(area.size()));
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
  }

  TForm* form_;
  QRect outer_{0, 0, 320, 240};
  QMargins fitted_to_;          // the frame the client size was last fitted to
  bool awaiting_frame_ = true;  // the window manager's frame is not yet known
};

FormWidget* FormOf(const TControl* form) {
  return static_cast<FormWidget*>(WidgetOf(form));
}

// A form is a window of its own to assistive technology (AT-SPI's "frame"),
// as a QMainWindow or QDialog is; Qt takes a plain QWidget for a part of
// one ("filler"), top-level or not.
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
  auto* form = dynamic_cast<FormWidget*>(object);
  return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TForm::TForm(TComponent* owner)
    : TControl(owner, std::make_unique<TQtControl>(new FormWidget(this))) {
  static const bool accessible = (QAccessible::installFactory(FormAccessible), true);
  (void)accessible;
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

void TForm::Close() { CloseByProgram(WidgetOf(this)); }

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
  // The installed families, without QFontDatabase::hasFamily's lookup of
  // aliases through fontconfig. A face that is missing gives the desktop's
  // own (sans-serif) face, as the application's font names it: its
  // fallbacks, a fontconfig sort of every installed font, are then the ones
  // Qt finds for that font anyway, not a second set at start-up.
  if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
    font.setFamilies({family});
  } else {
    QFont system = QApplication::font();
    font.setFamilies(system.families());
    font.setStyleHint(system.styleHint());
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
