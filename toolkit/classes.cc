#include "toolkit/classes.h"

#include <algorithm>

#include "toolkit/description.h"

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) {
    owner_->owned_.push_back(this);
    owner_->Notification(this, opInsert);
  }
}

TComponent::~TComponent() {
  Destroying();
  DestroyComponents();
}

void TComponent::Destroying() {
  if (destroying_) return;
  destroying_ = true;
  // Each is unlinked before it hears of it, so that what it does then
  // (even linking or unlinking others) leaves the list consistent.
  while (!linked_.empty()) {
    TComponent* other = linked_.back();
    linked_.pop_back();
    Erase(other->linked_, this);
    other->Notification(this, opRemove);
  }
  if (TComponent* owner = owner_) {
    owner_ = nullptr;
    Erase(owner->owned_, this);
    owner->Notification(this, opRemove);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // One that is already going could not undo the link any more.
  if (destroying_ || component->destroying_) return;
  if (std::find(linked_.begin(), linked_.end(), component) != linked_.end()) {
    return;
  }
  linked_.push_back(component);
  component->linked_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  Erase(linked_, component);
  Erase(component->linked_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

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
