/*
 * Keeps the ownership tree of components and the links that tell one component of another's end.
 * An owner lists what it owns and announces each arrival and departure through Notification, which
 * passes it down to the other owned components. A free-notification link is stored on both sides,
 * so whichever component goes first can unlink itself and send opRemove to the survivor;
 * TComponentLink uses this to null its pointer. A destructor marks the component, sends the
 * notifications, frees what it owns, leaves its owner and last turns the alive token false.
 */
#include "platform/framework/Classes.h"

void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  throw EConvertError(u"Cannot assign a nil object");
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError(u"Cannot assign this object to that one");
}

// --- TComponent ---

namespace {
bool IsIdentifier(const String& S) {
  // An empty name counts as valid and means unnamed. FindComponent does not match it, so one owner
  // can hold several unnamed components.
  if (S.empty()) return true;
  auto alpha = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (!alpha(S[0])) return false;
  for (char16_t c : S)
    if (!alpha(c) && !(c >= u'0' && c <= u'9')) return false;
  return true;
}

// Folds ASCII letters only, which is enough because SetName admits no others: "Edit1" matches
// "EDIT1".
bool SameText(const String& A, const String& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'a' && a <= u'z') a = a - u'a' + u'A';
    if (b >= u'a' && b <= u'z') b = b - u'a' + u'A';
    if (a != b) return false;
  }
  return true;
}

// Removes at most one entry, and a missing one is no error: SendFreeNotifications and the
// Notification it triggers both undo the same link.
void EraseOne(std::vector<TComponent*>& List, TComponent* C) {
  for (size_t i = List.size(); i-- > 0;)
    if (List[i] == C) {
      List.erase(List.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
}
}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  SendFreeNotifications();
  DestroyComponents();
  // FOwner is already null when the owner's DestroyComponents is what frees this component, so its
  // list is not touched twice.
  if (FOwner) FOwner->RemoveComponent(this);
  if (FAlive) *FAlive = false;
}

void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

void TComponent::BeforeDestruction() {
  Destroying();
}

int32_t TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  for (size_t i = 0; i < FOwner->FComponents.size(); ++i)
    if (FOwner->FComponents[i] == this) return static_cast<int32_t>(i);
  return -1;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError(u"A component named " + AComponent->FName + u" already exists");
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  // A component created in the middle of loading takes the flag too, so that EndLoad calls its
  // Loaded.
  if (FComponentState & csLoading) AComponent->FComponentState |= csLoading;
  if (FComponentState & csDesigning) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  EraseOne(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    // Popped and disowned before Free, so the destructor does not go back to this list. The loop
    // looks at the list afresh each turn because Notification and Free may change it.
    c->FOwner = nullptr;
    Notification(c, opRemove);
    c->Free();
  }
}

TComponent* TComponent::FindComponent(const String& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::SetName(const String& Value) {
  if (Value == FName) return;
  if (!IsIdentifier(Value)) throw EComponentError(u"\"" + Value + u"\" is not a valid component name");
  if (FOwner) {
    TComponent* other = FOwner->FindComponent(Value);
    // Finding itself is allowed, so a name can change in letter case alone, from "edit1" to
    // "Edit1".
    if (other && other != this) throw EComponentError(u"A component named " + Value + u" already exists");
  }
  FName = Value;
}

void TComponent::SetDesigning(bool Value) {
  if (Value) FComponentState |= csDesigning;
  else FComponentState &= ~csDesigning;
  for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::BeginLoad() {
  FComponentState |= csLoading;
  for (TComponent* c : FComponents) c->BeginLoad();
}

void TComponent::EndLoad() {
  // Loaded of one component may create others: walk by index.
  for (size_t i = 0; i < FComponents.size(); ++i) FComponents[i]->EndLoad();
  if (FComponentState & csLoading) Loaded();
}

void TComponent::Loaded() {
  FComponentState &= ~csLoading;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  for (TComponent* c : FFreeNotifies)
    if (c == AComponent) return;
  FFreeNotifies.push_back(AComponent);
  // Linked both ways: either side may be freed first, and it has to find the other to unlink and
  // notify it.
  AComponent->FFreeNotifies.push_back(this);
  FComponentState |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  EraseOne(FFreeNotifies, AComponent);
  EraseOne(AComponent->FFreeNotifies, this);
}

void TComponent::SendFreeNotifications() {
  if (FNotificationsSent) return;
  FNotificationsSent = true;
  Destroying();
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    // Popped before the call, so the loop moves on whatever the handler does to the remaining
    // links.
    FFreeNotifies.pop_back();
    EraseOne(c->FFreeNotifies, this);
    c->Notification(this, opRemove);
  }
}

std::shared_ptr<const bool> TComponent::AliveToken() {
  if (!FAlive) FAlive = std::make_shared<bool>(true);
  return FAlive;
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Owned components hear of their siblings coming and going (a control's
  // popup menu owned by the same form, for example). By index: a handler may
  // free components.
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i] != AComponent) FComponents[i]->Notification(AComponent, Operation);
}

// --- TComponentLink ---

void TComponentLink::Set(TComponent* Value) {
  if (Value == FTarget) return;
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = Value;
  if (FTarget) FTarget->FreeNotification(this);
}

void TComponentLink::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FTarget && FTarget) {
    // Cleared before the callback, which therefore sees Get() answer nullptr and may set a new
    // target.
    FTarget = nullptr;
    if (FOnRemove) FOnRemove(AComponent);
  }
}
