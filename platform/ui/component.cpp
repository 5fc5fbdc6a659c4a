// TComponent: ownership, names, notifications, layout creation.
#include "platform/ui/component.h"

#include <algorithm>

#include "platform/base/scopeguard.h"
#include "platform/rtl/sysutils.h"

namespace {
// An identifier is an ASCII letter or underscore followed by letters, digits or underscores. "1a",
// "a-b" and the empty string are rejected.
bool IsIdent(const std::string& s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
}  // namespace

void TComponent::Publish(TClassBuilder<TComponent>& c) {
  // The property system never writes Name, because Stored always returns false. Layouts get the
  // name from LayoutName instead.
  c.String("Name", &TComponent::Name, &TComponent::SetName).Stored([](const TComponent&) { return false; });
  c.Integer("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* AOwner) {
  // Joining the owner sends opInsert through the owner's Notification.
  if (AOwner) AOwner->InsertComponent(this);
}

// The order matters. csDestroying is set first. The free-notification list is copied and cleared
// before the loop, so partners' callbacks cannot change the list being walked. Then owned
// components are freed, and only then does this leave its owner.
TComponent::~TComponent() {
  state_.Include(csDestroying);
  // Those who asked to be told.
  auto notifies = free_notifies_;
  free_notifies_.clear();
  for (TComponent* c : notifies) {
    c->RemoveNotification(this);
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == name_) return;
  // An empty name is always accepted and never checked for duplicates.
  if (!NewName.empty() && !IsIdent(NewName))
    throw EComponentError(Format("Component name \"%s\" is not a valid identifier", NewName));
  if (owner_ && !NewName.empty()) {
    TComponent* other = owner_->FindComponent(NewName);
    // Duplicates are checked case-insensitively. Renaming a component to a different case of its
    // own name is allowed, because the only match found is itself.
    if (other && other != this) throw EComponentError(Format("A component named %s already exists", NewName));
  }
  std::string old = name_;
  name_ = NewName;
  NameChanged(old, NewName);
}

void TComponent::NameChanged(const std::string&, const std::string&) {}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  // Linear search using case-insensitive SameText.
  for (TComponent* c : components_)
    if (SameText(c->name_, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  // Reparenting first removes the component from its old owner, which sends that owner's opRemove.
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it == components_.end()) return;
  // Notification runs while the component is still listed. The list is searched again afterwards
  // because handlers may have changed it.
  Notification(AComponent, opRemove);
  it = std::find(components_.begin(), components_.end(), AComponent);
  if (it != components_.end()) components_.erase(it);
  AComponent->owner_ = nullptr;
}

// Both sides record each other, without duplicates, so whichever is freed first tells the other.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), AComponent) == free_notifies_.end())
    free_notifies_.push_back(AComponent);
  if (std::find(AComponent->free_notifies_.begin(), AComponent->free_notifies_.end(), this) ==
      AComponent->free_notifies_.end())
    AComponent->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  RemoveNotification(AComponent);
  if (AComponent) AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), AComponent), free_notifies_.end());
}

// The loop ends only because each destructor calls the owner's RemoveComponent, shrinking the
// list. The last component is freed first.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // its destructor takes it out of the list
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // A removed component is also dropped from the free-notification list, so no pointer to it stays
  // there.
  if (Operation == opRemove && AComponent) RemoveNotification(AComponent);
  // Every owned component hears of it too.
  for (size_t i = components_.size(); i-- > 0;) {
    // The index is re-checked because a handler may remove components from this list during the
    // walk.
    if (i >= components_.size()) continue;
    components_[i]->Notification(AComponent, Operation);
  }
}

void TComponent::LayoutBeginRead() {
  state_.Include(csLoading);
  state_.Include(csReading);
}

void TComponent::Loaded() {
  state_.Exclude(csLoading);
  state_.Exclude(csReading);
}

void TComponent::SetDesigning(bool Value) { SetComponentState(csDesigning, Value); }

void TComponent::SetComponentState(TComponentStateItem Item, bool On) {
  if (On) state_.Include(Item);
  else state_.Exclude(Item);
}

TPersistent* TComponent::LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root) {
  auto* root = dynamic_cast<TComponent*>(Root);
  // The class is created with the root as owner. The root is null if it is not a TComponent.
  TObject* made = Class->Create(root);
  auto* c = dynamic_cast<TComponent*>(made);
  // Objects that are not components are deleted before the error is thrown.
  if (!c) {
    delete made;
    throw EReadError(Format("Class %s cannot be created here", Class->Name()));
  }
  // If SetName throws for an invalid or duplicate name, or adoption throws, the new component is
  // deleted.
  base::ScopeFail freeOnError([c] { delete c; });
  c->LayoutBeginRead();
  c->SetName(Name);
  LayoutAdoptChild(c);
  return c;
}

void TComponent::LayoutGetChildren(const std::function<void(TPersistent* Child)>& Proc, TPersistent* Root) {
  // A root stores the components it owns that no control of it holds.
  if (Root != this) return;
  for (TComponent* c : components_) Proc(c);
}
