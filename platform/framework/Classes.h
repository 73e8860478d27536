#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/Strings.h"

// Roots of the component framework: the object and persistent bases, the
// framework's exception classes and the method-pointer form of events.
// Everything above (components, controls, forms, graphics) derives from here.

class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// Events: a bound method with the sender first, empty when unassigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// --- Exceptions ---
// Only the drawing layer raises these inside the system; nothing thrown ever
// crosses to the host.
class Exception : public std::exception {
public:
  explicit Exception(String Message) : FMessage(std::move(Message)), FUtf8(Utf16ToUtf8(FMessage)) {}
  const String& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  String FMessage;
  std::string FUtf8;
};

class EConvertError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EComponentError : public Exception { using Exception::Exception; };

class TPersistent : public TObject {
public:
  // Copies Source into this object; falls back to Source's AssignTo, and raises
  // EConvertError when neither side knows the other.
  virtual void Assign(TPersistent* Source);

protected:
  virtual void AssignTo(TPersistent* Dest);
};

// --- Components ---

enum TOperation : uint8_t { opInsert, opRemove };

// Component state, a bit set.
enum : uint32_t {
  csLoading = 1u << 0,     // being built from its description; Loaded clears it
  csDestroying = 1u << 1,  // on its way out: nothing should start on it
  csDesigning = 1u << 2,
  csFreeNotification = 1u << 3,
};
using TComponentState = uint32_t;

class TComponent;

// Owner of the components it creates: an owner frees what it owns, last
// created first. Free notification links two components so that the survivor
// hears (Notification with opRemove) when the other goes, from whichever owner
// or parent frees it, and can drop its reference.
class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;

  // Calls BeforeDestruction and deletes: use it rather than delete where a
  // descendant's OnDestroy must see the whole object.
  void Free();
  // Hooks for the moments after the most derived constructor and before the
  // most derived destructor (forms fire OnCreate and OnDestroy here).
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction();

  // --- Ownership ---
  TComponent* Owner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const { return FComponents[Index]; }
  int32_t ComponentIndex() const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  // Case-insensitive search among the owned components; nullptr when none.
  TComponent* FindComponent(const String& AName) const;

  // --- Identity ---
  const String& Name() const { return FName; }
  // Raises EComponentError for a name that is not an identifier or that a
  // sibling under the same owner already has.
  virtual void SetName(const String& Value);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  // --- State ---
  TComponentState ComponentState() const { return FComponentState; }
  bool Loading() const { return (FComponentState & csLoading) != 0; }
  bool IsDestroying() const { return (FComponentState & csDestroying) != 0; }
  void SetDesigning(bool Value);
  // Marks the component and everything it owns as being built; EndLoad calls
  // Loaded on the owned components in creation order, then on this one.
  void BeginLoad();
  void EndLoad();

  // --- Free notification ---
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  // Tells every component linked by FreeNotification that this one goes;
  // runs once. Destructors of descendants call it first so that the
  // notification comes while the object is still whole.
  void SendFreeNotifications();

  // A flag that turns false when the component is destroyed: code that calls
  // out (events, nested loops) keeps one and stops touching the component when
  // it was freed meanwhile.
  std::shared_ptr<const bool> AliveToken();

protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Loaded();
  void Destroying() { FComponentState |= csDestroying; }
  void SetComponentState(TComponentState Value) { FComponentState = Value; }

private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  String FName;
  intptr_t FTag = 0;
  TComponentState FComponentState = 0;
  bool FNotificationsSent = false;
  std::shared_ptr<bool> FAlive;
};

// Keeps a pointer to a component that turns nullptr when the component is
// freed (by free notification). Process-wide references (capture, hint
// control, the control under the mouse) are kept through one of these.
class TComponentLink : public TComponent {
public:
  TComponentLink() = default;
  explicit TComponentLink(std::function<void(TComponent*)> OnRemove) : FOnRemove(std::move(OnRemove)) {}
  ~TComponentLink() override { Set(nullptr); }
  TComponent* Get() const { return FTarget; }
  void Set(TComponent* Value);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  TComponent* FTarget = nullptr;
  std::function<void(TComponent*)> FOnRemove;
};

template <class T> class TComponentRef {
public:
  T* Get() const { return static_cast<T*>(FLink.Get()); }
  void Set(T* Value) { FLink.Set(Value); }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return FLink.Get() != nullptr; }

private:
  TComponentLink FLink;
};

// Constructs a component and runs its AfterConstruction (OnCreate of forms).
template <class T, class... Args> T* NewComponent(Args&&... A) {
  T* c = new T(std::forward<Args>(A)...);
  c->AfterConstruction();
  return c;
}
