#include <algorithm>

#include "toolkit/description.h"
#include "toolkit/forms.h"
#include "toolkit/qt_bridge.h"

TControl::TControl(TComponent* owner, std::unique_ptr<TControlImpl> impl)
    : TComponent(owner), impl_(std::move(impl)) {}

TControl::~TControl() {
  // Those that keep this control hear of it while it is still whole.
  Destroying();
  // The controls shown on this one go with it, whoever owns them: their
  // widgets would go with this one's anyway. Then the components it owns,
  // all while its widget still exists.
  while (!controls_.empty()) delete controls_.back();
  DestroyComponents();
  SetParent(nullptr);
  delete impl_->widget.data();
}

void TControl::SetText(const AnsiString& text) {
  QWidget* w = impl_->widget;
  if (w->isWindow()) {
    w->setWindowTitle(ToQt(text));
  } else if (!w->setProperty("text", ToQt(text))) {
    NotSupported(AnsiString(ClassName()) + " has no text");
  }
  Adjust();
}

AnsiString TControl::GetText() const {
  QWidget* w = impl_->widget;
  return FromQt(w->isWindow() ? w->windowTitle()
                              : w->property("text").toString());
}

void TControl::SetBounds(int left, int top, int width, int height) {
  impl_->widget->setGeometry(left, top, width, height);
}
int TControl::GetLeft() const { return impl_->widget->x(); }
int TControl::GetTop() const { return impl_->widget->y(); }
int TControl::GetWidth() const { return impl_->widget->width(); }
int TControl::GetHeight() const { return impl_->widget->height(); }

void TControl::SetParent(TControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_->UpdateTabChain();
  }
  parent_ = parent;
  QWidget* w = impl_->widget;
  if (!w) return;
  QRect geometry = w->geometry();
  w->setParent(parent ? WidgetOf(parent) : nullptr);
  w->setGeometry(geometry);
  if (parent) {
    parent->controls_.push_back(this);
    w->show();
    parent->UpdateTabChain();
  }
}

void TControl::SetTabOrder(int order) {
  tab_order_ = order;
  if (parent_) parent_->UpdateTabChain();
}

void TControl::UpdateTabChain() {
  std::vector<TControl*> chain;
  for (TControl* c : controls_) {
    if (c->tab_order_ >= 0 && WidgetOf(c)) chain.push_back(c);
  }
  std::stable_sort(chain.begin(), chain.end(), [](TControl* a, TControl* b) {
    return a->tab_order_ < b->tab_order_;
  });
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(WidgetOf(chain[i - 1]), WidgetOf(chain[i]));
  }
  // The first control in the order has the focus when the window opens.
  if (!chain.empty() && !impl_->widget->isVisible()) {
    WidgetOf(chain.front())->setFocus();
  }
}

void TControl::ApplySetting(const TDescriptionSetting& setting) {
  const AnsiString owner = GetName();
  const std::string& name = setting.name;
  if (name == "Left") {
    SetBounds(NumberSetting(owner, setting), GetTop(), GetWidth(), GetHeight());
  } else if (name == "Top") {
    SetBounds(GetLeft(), NumberSetting(owner, setting), GetWidth(), GetHeight());
  } else if (name == "Width") {
    SetBounds(GetLeft(), GetTop(), NumberSetting(owner, setting), GetHeight());
  } else if (name == "Height") {
    SetBounds(GetLeft(), GetTop(), GetWidth(), NumberSetting(owner, setting));
  } else if (name == "Caption" || name == "Text") {
    SetText(TextSetting(owner, setting));
  } else if (name == "TabOrder") {
    SetTabOrder(NumberSetting(owner, setting));
  } else {
    TComponent::ApplySetting(setting);
  }
}

QStringList NameFilters(const AnsiString& filter) {
  QStringList parts = ToQt(filter).split(u'|');
  QStringList filters;
  if (filter.IsEmpty()) return filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString& description = parts[i];
    if (i + 1 >= parts.size() || parts[i + 1].trimmed().isEmpty()) {
      throw Exception("filter '" + filter + "': '" + FromQt(description) +
                      "' has no pattern");
    }
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    QString joined = patterns.join(u' ');
    QString shown = description.trimmed();
    if (shown.endsWith(u'(' + joined + u')')) {
      filters << shown;
    } else {
      filters << shown + QStringLiteral(" (") + joined + QLatin1Char(')');
    }
  }
  return filters;
}

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  try {
    if (handler) handler(sender);
  } catch (...) {
    Application->HandleException(sender);
  }
}

void NotSupported(const AnsiString& what) {
  throw Exception("not supported by this toolkit: " + what);
}
