/*
 * Checks the lifetime rules of components: who frees whom, in what order, and who is told about
 * it. Probes append to one shared event list as they are freed or loaded, and tests compare that
 * list with the expected order. Further tests cover weak references, the rules for names, the
 * loading state, and the destroying state a listener sees. Each test builds its own small tree of
 * owners and owned components.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/Classes.h"

namespace {

// Shared by the tests and never emptied by the probes, so a test that compares it clears it first.
// Probes on the stack still add entries after the body of their test has ended.
std::vector<std::string> gEvents;

// Records its destruction, the notifications it hears and its Loaded call,
// and keeps one reference that free notification must clear.
class TProbe : public TComponent {
public:
  TProbe(TComponent* AOwner, std::string Id) : TComponent(AOwner), FId(std::move(Id)) {}
  ~TProbe() override {
    // Sent here, while the object is still a TProbe. Once the base destructor runs, the
    // dynamic_cast in Notification would fail and listeners would record "remove ?" in place of
    // the id.
    SendFreeNotifications();
    gEvents.push_back("free " + FId);
  }
  void Watch(TComponent* Other) {
    Ref = Other;
    Other->FreeNotification(this);
  }
  TComponent* Ref = nullptr;
  std::vector<std::string> Heard;
  bool LoadingAtLoaded = false;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
      auto* p = dynamic_cast<TProbe*>(AComponent);
      Heard.push_back("remove " + (p ? p->FId : std::string("?")));
      if (AComponent == Ref) Ref = nullptr;
    }
  }
  void Loaded() override {
    // Read before the base call, so the value is the state on entry to Loaded.
    LoadingAtLoaded = Loading();
    TComponent::Loaded();
    gEvents.push_back("loaded " + FId);
  }

private:
  std::string FId;
};

TEST(Components, OwnerFreesWhatItOwnsLastCreatedFirst) {
  gEvents.clear();
  auto* owner = new TProbe(nullptr, "owner");
  new TProbe(owner, "a");
  auto* b = new TProbe(owner, "b");
  new TProbe(b, "b1");
  new TProbe(owner, "c");
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(b->Owner(), owner);
  EXPECT_EQ(b->ComponentIndex(), 1);
  delete owner;
  // Each one logs in its own destructor, before its base frees what it owns.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"free owner", "free c", "free b", "free b1", "free a"}));
}

TEST(Components, FreedComponentLeavesOwnerAndIsForgottenByWatchers) {
  gEvents.clear();
  TProbe owner(nullptr, "owner");
  TProbe other(nullptr, "other");
  auto* target = new TProbe(&owner, "target");
  auto* sibling = new TProbe(&owner, "sibling");
  other.Watch(target);
  sibling->Watch(target);
  delete target;
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(other.Ref, nullptr);
  EXPECT_EQ(sibling->Ref, nullptr);
  EXPECT_EQ(other.Heard, std::vector<std::string>{"remove target"});

  // The link goes both ways: a watcher freed first is not told about later frees.
  auto* watcher = new TProbe(nullptr, "watcher");
  auto* watched = new TProbe(nullptr, "watched");
  watcher->Watch(watched);
  delete watcher;
  delete watched;  // must not reach the freed watcher
  SUCCEED();
}

TEST(Components, ComponentRefAndAliveTokenTurnNullOnFree) {
  auto* c = new TComponent(nullptr);
  TComponentRef<TComponent> ref;
  ref.Set(c);
  // The token is held here and can still be read after c is gone, unlike c itself.
  auto alive = c->AliveToken();
  EXPECT_TRUE(*alive);
  EXPECT_EQ(ref.Get(), c);
  c->Free();
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_FALSE(*alive);
}

TEST(Components, NamesAreIdentifiersUniqueUnderOneOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName(u"Slider1");
  EXPECT_EQ(owner.FindComponent(u"SLIDER1"), a);
  EXPECT_THROW(b->SetName(u"slider1"), EComponentError);
  EXPECT_THROW(b->SetName(u"1Slider"), EComponentError);
  EXPECT_THROW(b->SetName(u"Sli der"), EComponentError);
  // The three refused names left the old, empty one in place.
  EXPECT_TRUE(b->Name().empty());
  b->SetName(u"_Slider2");
  EXPECT_EQ(owner.FindComponent(u"_slider2"), b);
  // A component that lives on without an owner may share a name.
  TComponent loose(nullptr);
  loose.SetName(u"Slider1");
  EXPECT_EQ(owner.FindComponent(u"Slider1"), a);
}

TEST(Components, LoadingStateReachesOwnedComponentsAndLoadedRunsInOrder) {
  gEvents.clear();
  TProbe owner(nullptr, "owner");
  owner.BeginLoad();
  auto* a = new TProbe(&owner, "a");  // created while loading: marked too
  auto* b = new TProbe(&owner, "b");
  EXPECT_TRUE(a->Loading());
  EXPECT_TRUE(b->ComponentState() & csLoading);
  owner.EndLoad();
  // Owned components hear Loaded in the order they were created, and their owner comes last.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"loaded a", "loaded b", "loaded owner"}));
  EXPECT_TRUE(a->LoadingAtLoaded);
  EXPECT_FALSE(a->Loading());
  EXPECT_FALSE(owner.Loading());
}

TEST(Components, DestroyingStateIsSetBeforeNotificationsGoOut) {
  bool sawDestroying = false;
  class TSeer : public TComponent {
  public:
    bool* Saw = nullptr;
    TComponent* Target = nullptr;

  protected:
    void Notification(TComponent* C, TOperation Op) override {
      // The state is read inside the call, while the target still exists; after Free returns there
      // is no object left to ask.
      if (C == Target && Op == opRemove) *Saw = C->IsDestroying();
    }
  } seer;
  auto* target = new TComponent(nullptr);
  seer.Saw = &sawDestroying;
  seer.Target = target;
  target->FreeNotification(&seer);
  target->Free();
  EXPECT_TRUE(sawDestroying);
}

}  // namespace
