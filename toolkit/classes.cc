#include "toolkit/classes.h"

#include <algorithm>

#include "toolkit/description.h"

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  for (TComponent* c : owned_) {
    if (c->GetName() == name) return c;
  }
  return nullptr;
}

void TComponent::DestroyComponents() {
  // Each destructor takes its component out of owned_.
  while (!owned_.empty()) delete owned_.back();
}

void TComponent::ApplySetting(const TDescriptionSetting& setting) {
  throw Exception(AnsiString(ClassName()) + " has no setting '" +
                  setting.name + "' (line " + std::to_string(setting.line) +
                  ")");
}

TNotifyEvent* TComponent::FindEvent(const std::string&) { return nullptr; }
