// The shared animation clock as clients see it: the real library, loaded by
// full path, its procedures ticking on this (the acquiring) thread.
#include <windows.h>

#include <gtest/gtest.h>
#include "tests/support/MessageLoopSupport.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/fontcache/AnimTimer.h"

namespace {


// What one registered object sees of the clock. Clients reach it only through the table in Ops,
// whose functions take the clock as their first argument.
struct TProbe {
  TSharedAnimTimer* Clock = nullptr;
  int Calls = 0;
  int RemoveOnCall = 0;  // 0: never
  DWORD Thread = 0;
  int32_t MaxSteps = -1;
};

void QV_ANIMCALL Step(void* Obj) {
  auto* P = static_cast<TProbe*>(Obj);
  ++P->Calls;
  P->Thread = GetCurrentThreadId();
  // The largest value is kept, because a tick may also find no step due.
  P->MaxSteps = std::max(P->MaxSteps, P->Clock->Ops->StepsDue(P->Clock));
  // Calls has already been counted up and is at least 1 here, so the default 0 never matches.
  if (P->RemoveOnCall == P->Calls) {
    EXPECT_EQ(P->Clock->Ops->Remove(P->Clock, Step, P), 1);
  }
}

// The library is loaded once for the whole suite, while each test acquires the clock in SetUp and
// releases it in TearDown.
class SharedAnimTimerDll : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    wchar_t Exe[MAX_PATH];
    const DWORD N = GetModuleFileNameW(nullptr, Exe, MAX_PATH);
    std::wstring Path(Exe, N);
    Path = Path.substr(0, Path.find_last_of(L'\\') + 1) + L"ZavezOvovUdeva.dll";
    // With a full path this flag makes Windows look for the DLL's own dependencies in its folder
    // first. A failed load leaves both pointers null, and SetUp reports it for each test.
    Library = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (Library)
      Acquire = reinterpret_cast<TAcquireSharedAnimTimer>(
          reinterpret_cast<void*>(GetProcAddress(Library, kAcquireSharedAnimTimerName)));
  }
  void SetUp() override {
    ASSERT_TRUE(Library) << "the library beside the test";
    ASSERT_TRUE(Acquire) << "exported under its plain name";
    Clock = Acquire();
    ASSERT_TRUE(Clock && Clock->Ops);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no clock to release.
    if (Clock) Clock->Ops->Release(Clock);
  }
  static inline HMODULE Library = nullptr;
  static inline TAcquireSharedAnimTimer Acquire = nullptr;
  TSharedAnimTimer* Clock = nullptr;
};

TEST_F(SharedAnimTimerDll, AddAndRemoveAnswer) {
  TProbe A, B;
  A.Clock = B.Clock = Clock;
  const TSharedAnimTimerOps& Ops = *Clock->Ops;
  EXPECT_EQ(Ops.Add(Clock, Step, &A), ANIM_ADD_ADDED);
  EXPECT_EQ(Ops.Add(Clock, Step, &A), ANIM_ADD_ALREADY);
  EXPECT_EQ(Ops.Add(Clock, Step, &B), ANIM_ADD_ADDED);
  EXPECT_EQ(Ops.Add(Clock, nullptr, &B), ANIM_ADD_FAILED);
  EXPECT_EQ(Ops.Remove(Clock, Step, &A), 1);
  EXPECT_EQ(Ops.Remove(Clock, Step, &A), 0);
  Ops.RemoveAll(Clock, &B);
  EXPECT_EQ(Ops.Remove(Clock, Step, &B), 0);
  EXPECT_EQ(Ops.Add(Clock, Step, &A), ANIM_ADD_ADDED) << "added again after removal";
  EXPECT_EQ(Ops.Remove(Clock, Step, &A), 1);
}

// The ticks arrive while PumpUntil runs this thread's message loop, so the procedure must report
// the same thread id.
TEST_F(SharedAnimTimerDll, ProceduresTickOnTheAcquiringThread) {
  TProbe A;
  A.Clock = Clock;
  Clock->Ops->SetInterval(Clock, 10);
  ASSERT_EQ(Clock->Ops->Add(Clock, Step, &A), ANIM_ADD_ADDED);
  EXPECT_TRUE(PumpUntil([&] { return A.Calls >= 5; }));
  EXPECT_EQ(A.Thread, GetCurrentThreadId());
  EXPECT_GE(A.MaxSteps, 1) << "some tick had a step due";
  EXPECT_EQ(Clock->Ops->StepsDue(Clock), 1) << "outside a tick";
  // The clock holds the address of A, so the registration has to go before A leaves its scope.
  Clock->Ops->RemoveAll(Clock, &A);
}

TEST_F(SharedAnimTimerDll, AProcedureRemovingItselfIsNotCalledAgain) {
  TProbe Quitter, Keeper;
  Quitter.Clock = Keeper.Clock = Clock;
  Quitter.RemoveOnCall = 3;
  Clock->Ops->SetInterval(Clock, 5);
  ASSERT_EQ(Clock->Ops->Add(Clock, Step, &Quitter), ANIM_ADD_ADDED);
  ASSERT_EQ(Clock->Ops->Add(Clock, Step, &Keeper), ANIM_ADD_ADDED);
  ASSERT_TRUE(PumpUntil([&] { return Quitter.Calls >= 3; }));
  const int KeeperAt = Keeper.Calls;
  // Five more calls of Keeper show that the clock still ticks, so Quitter's count staying at 3 is
  // due to its removal.
  EXPECT_TRUE(PumpUntil([&] { return Keeper.Calls >= KeeperAt + 5; }));
  EXPECT_EQ(Quitter.Calls, 3);
  EXPECT_EQ(Clock->Ops->Remove(Clock, Step, &Quitter), 0);
  Clock->Ops->RemoveAll(Clock, &Keeper);
  // With nothing registered the clock goes quiet.
  const int KeeperEnd = Keeper.Calls;
  // The condition is never true, so this just pumps messages until the limit of 100 runs out.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Keeper.Calls, KeeperEnd);
}

TEST_F(SharedAnimTimerDll, IntervalIsKeptAtLeastOneMillisecond) {
  Clock->Ops->SetInterval(Clock, 12);
  EXPECT_EQ(Clock->Ops->Interval(Clock), 12);
  Clock->Ops->SetInterval(Clock, 0);
  EXPECT_EQ(Clock->Ops->Interval(Clock), 1);
  Clock->Ops->SetInterval(Clock, 16);
  // Announcing a shown form must leave the interval as it was set.
  Clock->Ops->FormShown(Clock);
  EXPECT_EQ(Clock->Ops->Interval(Clock), 16);
}

// The clock counts its holders: SetUp makes one and Second two. After the first release A is still
// registered; the second brings the count to zero and drops it, so adding A again answers
// ANIM_ADD_ADDED.
TEST_F(SharedAnimTimerDll, TheLastReleaseForgetsRegistrationsAndTheClockComesBack) {
  TSharedAnimTimer* Second = Acquire();
  EXPECT_EQ(Second, Clock) << "one clock per process";
  TProbe A;
  A.Clock = Clock;
  ASSERT_EQ(Clock->Ops->Add(Clock, Step, &A), ANIM_ADD_ADDED);
  Second->Ops->Release(Second);
  EXPECT_EQ(Clock->Ops->Add(Clock, Step, &A), ANIM_ADD_ALREADY) << "still held once";
  Clock->Ops->Release(Clock);
  // Stored back in the fixture so that TearDown releases this new hold. The probe's pointer is
  // renewed too, since Step calls the clock through it.
  Clock = Acquire();
  A.Clock = Clock;
  EXPECT_EQ(Clock->Ops->Add(Clock, Step, &A), ANIM_ADD_ADDED) << "forgotten at the last release";
  EXPECT_TRUE(PumpUntil([&] { return A.Calls >= 2; }));
  Clock->Ops->RemoveAll(Clock, &A);
}

}  // namespace
