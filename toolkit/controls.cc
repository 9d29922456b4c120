#include "toolkit/controls.h"

#include <algorithm>

#include "toolkit/backend.h"
#include "toolkit/description.h"

TControl::TControl(TComponent* owner, std::unique_ptr<TControlImpl> impl)
    : TComponent(owner), impl_(std::move(impl)) {}

TControl::~TControl() {
  // Those that keep this control hear of it while it is still whole.
  Destroying();
  // The controls shown on this one go with it, whoever owns them: their
  // windows would go with this one's anyway. Then the components it owns,
  // all while its window still exists.
  while (!controls_.empty()) delete controls_.back();
  DestroyComponents();
  SetParent(nullptr);
  impl_.reset();
}

void TControl::SetParent(TControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_->UpdateTabChain();
  }
  parent_ = parent;
  if (!HasWindow()) return;
  PlaceWindow(parent);
  if (parent) {
    parent->controls_.push_back(this);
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
    if (c->tab_order_ >= 0 && c->HasWindow()) chain.push_back(c);
  }
  std::stable_sort(chain.begin(), chain.end(), [](TControl* a, TControl* b) {
    return a->tab_order_ < b->tab_order_;
  });
  LinkTabChain(chain);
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
