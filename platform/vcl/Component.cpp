/*
 * Implements ownership and free-notification between components. An owner keeps an ordered list of
 * the components it owns and frees them when it is destroyed, the last inserted first.
 * Free-notification links are recorded on both sides, so each partner hears opRemove when the
 * other dies. Inserting a component first takes it from any previous owner, and removals made
 * while the owner is being destroyed send no notification.
 */
#include "platform/vcl/Component.h"

#include <algorithm>

namespace vcl {

void TPersistent::Free() {
  BeforeDestruction();
  // BeforeDestruction runs while the whole object is still intact, and only then does the virtual
  // destructor chain start.
  delete this;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Those that asked to hear of our end drop their references now.
  auto notifies = std::move(freeNotifies_);
  for (TComponent* c : notifies) {
    auto& back = c->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { destroying_ = true; }

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& v = owner_->components_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  if (name.empty()) return nullptr;
  const AnsiString key = vcl::UpperCaseAscii(name);
  for (TComponent* c : components_)
    if (c->name_.size() == name.size() && vcl::UpperCaseAscii(c->name_) == key) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->owner_ == this) return;
  if (c->owner_) c->owner_->RemoveComponent(c);
  c->owner_ = this;
  components_.push_back(c);
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it == components_.end()) return;
  components_.erase(it);
  c->owner_ = nullptr;
  // Components taken out while this owner is being destroyed get no opRemove.
  if (!destroying_) Notification(c, opRemove);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Clearing owner_ before Free keeps the child's destructor from calling RemoveComponent on
    // this list again.
    c->owner_ = nullptr;
    c->Free();
  }
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) freeNotifies_.push_back(c);
  if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
    c->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
  c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TDataModule::AfterConstruction() {
  TComponent::AfterConstruction();
  if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
  // OnDestroy fires only if destruction has not already been marked, so a second BeforeDestruction
  // call does not repeat it.
  if (!Destroying() && OnDestroy) OnDestroy(this);
  TComponent::BeforeDestruction();
}

}  // namespace vcl
