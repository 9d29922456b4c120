// TControl on Qt: each control is a QWidget.
#include "toolkit/controls.h"

#include "toolkit/qt/qt_bridge.h"
#include "toolkit/unsupported.h"

void TControl::SetText(const AnsiString& text) {
  QWidget* w = WidgetOf(this);
  // A window carries its text as its title. Other widgets go through Qt's "text" property, and
  // setProperty returns false where the widget's class declares none.
  if (w->isWindow()) {
    w->setWindowTitle(ToQt(text));
  } else if (!w->setProperty("text", ToQt(text))) {
    NotSupported(AnsiString(ClassName()) + " has no text");
  }
  Adjust();
}

AnsiString TControl::GetText() const {
  QWidget* w = WidgetOf(this);
  return FromQt(w->isWindow() ? w->windowTitle()
                              : w->property("text").toString());
}

void TControl::SetBounds(int left, int top, int width, int height) {
  WidgetOf(this)->setGeometry(left, top, width, height);
}
int TControl::GetLeft() const { return WidgetOf(this)->x(); }
int TControl::GetTop() const { return WidgetOf(this)->y(); }
int TControl::GetWidth() const { return WidgetOf(this)->width(); }
int TControl::GetHeight() const { return WidgetOf(this)->height(); }

bool TControl::HasWindow() const { return WidgetOf(this) != nullptr; }

void TControl::PlaceWindow(TControl* parent) {
  QWidget* w = WidgetOf(this);
  // Qt's setParent hides the widget and moves it to (0, 0) in its new parent, so the geometry is
  // saved first and put back, and a child is shown again. Without a parent it stays hidden.
  QRect geometry = w->geometry();
  w->setParent(parent ? WidgetOf(parent) : nullptr);
  w->setGeometry(geometry);
  if (parent) w->show();
}

void TControl::LinkTabChain(const std::vector<TControl*>& chain) {
  // Links neighbours in order: A, B, C gives A-B, then B-C.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(WidgetOf(chain[i - 1]), WidgetOf(chain[i]));
  }
  // Only a window not yet visible gets its first focus here.
  if (!chain.empty() && !WidgetOf(this)->isVisible()) {
    WidgetOf(chain.front())->setFocus();
  }
}
