/*
 * Drives the animation clock with invented times, so no test waits for a real timer. Probes are
 * registered as a procedure and object pair; when ticked, Step writes the probe's letter to a
 * shared log, notes the steps due and may then change the clock from inside the call. The tests
 * compare the log, the step counts and the number of registrations with expected values. Times
 * passed to Resync and Tick are in microseconds, while the interval is set in milliseconds.
 */
#include "platform/fontcache/AnimClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A registered object: records its calls into a shared log and may act on the
// clock while being called.
struct TProbe {
  TAnimClock* Clock = nullptr;
  std::string* Log = nullptr;
  char Name = '?';
  int Calls = 0;
  // Holds -1 until the first call, so a probe that was not called cannot be taken for one that saw
  // 0 steps.
  int32_t SeenSteps = -1;
  bool RemoveSelf = false;
  bool ReAddSelf = false;
  TProbe* RemoveOther = nullptr;
  TProbe* AddOther = nullptr;
  bool TickNested = false;
};

void QV_ANIMCALL Step(void* Obj);

void QV_ANIMCALL Step(void* Obj) {
  auto* P = static_cast<TProbe*>(Obj);
  // The call is logged before the probe acts on the clock, so nested calls appear after the one
  // that caused them.
  ++P->Calls;
  *P->Log += P->Name;
  P->SeenSteps = P->Clock->StepsDue();
  if (P->RemoveSelf) {
    EXPECT_TRUE(P->Clock->Remove(Step, P));
  }
  // Must follow the removal above: a pair that is still registered would answer ANIM_ADD_ALREADY.
  if (P->ReAddSelf) {
    EXPECT_EQ(P->Clock->Add(Step, P), ANIM_ADD_ADDED);
  }
  if (P->RemoveOther) {
    EXPECT_TRUE(P->Clock->Remove(Step, P->RemoveOther));
  }
  if (P->AddOther) {
    EXPECT_EQ(P->Clock->Add(Step, P->AddOther), ANIM_ADD_ADDED);
  }
  if (P->TickNested) {
    // Cleared before the nested tick, which calls this probe again and would otherwise recurse
    // without end.
    P->TickNested = false;
    P->Clock->Tick(1000000);  // a modal loop run by a procedure
  }
}

void QV_ANIMCALL Other(void*) {}

class AnimClock : public ::testing::Test {
protected:
  // Returns a copy, and the clock knows a probe by its address, so tests register the variable
  // that receives the result.
  TProbe Make(char Name) {
    TProbe P;
    P.Clock = &Clock;
    P.Log = &Log;
    P.Name = Name;
    return P;
  }
  TAnimClock Clock;
  std::string Log;
};

TEST_F(AnimClock, AddAnswersAddedAlreadyOrFailed) {
  TProbe A = Make('a'), B = Make('b');
  EXPECT_EQ(Clock.Add(Step, &A), ANIM_ADD_ADDED);
  EXPECT_EQ(Clock.Add(Step, &A), ANIM_ADD_ALREADY);
  EXPECT_EQ(Clock.Add(Step, &B), ANIM_ADD_ADDED) << "same procedure, other object";
  EXPECT_EQ(Clock.Add(Other, &A), ANIM_ADD_ADDED) << "same object, other procedure";
  EXPECT_EQ(Clock.Add(nullptr, &A), ANIM_ADD_FAILED);
  // The three are Step with A, Step with B and Other with A; the repeated and the null
  // registration add nothing.
  EXPECT_EQ(Clock.Count(), 3);

  EXPECT_TRUE(Clock.Remove(Step, &A));
  EXPECT_FALSE(Clock.Remove(Step, &A));
  EXPECT_FALSE(Clock.Remove(nullptr, &A));
  EXPECT_TRUE(Clock.Contains(Other, &A));
  Clock.RemoveAll(&A);
  EXPECT_FALSE(Clock.Contains(Other, &A));
  EXPECT_TRUE(Clock.Contains(Step, &B)) << "only the given object's registrations go";
  EXPECT_EQ(Clock.Count(), 1);
}

TEST_F(AnimClock, TickRunsEveryRegistrationInOrder) {
  TProbe A = Make('a'), B = Make('b'), C = Make('c');
  for (TProbe* P : {&A, &B, &C}) Clock.Add(Step, P);
  Clock.Resync(0);
  Clock.Tick(16000);
  Clock.Tick(32000);
  EXPECT_EQ(Log, "abcabc");
}

// Each log covers two ticks. In the nested case a logs itself, its inner tick runs a, b and c, and
// the outer tick goes on with b and c: "aabcbc", then "abc". Re-adding moves b to the end without
// a second call in the same tick: "abc", then "acb".
TEST_F(AnimClock, ChangesMadeWhileBeingCalled) {
  struct Case {
    const char* Name;
    void (*Arrange)(TProbe& A, TProbe& B, TProbe& C, TProbe& D);
    const char* Log;  // two ticks
    int32_t CountAfter;
  };
  const Case Cases[] = {
      {"a removes itself", [](TProbe& A, TProbe&, TProbe&, TProbe&) { A.RemoveSelf = true; }, "abcbc", 2},
      {"c removes itself", [](TProbe&, TProbe&, TProbe& C, TProbe&) { C.RemoveSelf = true; }, "abcab", 2},
      {"a removes c before its turn", [](TProbe& A, TProbe&, TProbe& C, TProbe&) { A.RemoveOther = &C; }, "abab",
       2},
      {"b adds d, which first runs next tick", [](TProbe&, TProbe& B, TProbe&, TProbe& D) { B.AddOther = &D; },
       "abcabcd", 4},
      {"b removes and re-adds itself",
       [](TProbe&, TProbe& B, TProbe&, TProbe&) { B.RemoveSelf = B.ReAddSelf = true; }, "abcacb", 3},
      {"a runs a nested tick", [](TProbe& A, TProbe&, TProbe&, TProbe&) { A.TickNested = true; }, "aabcbcabc", 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TAnimClock Fresh;
    Log.clear();
    TProbe A = Make('a'), B = Make('b'), Cc = Make('c'), D = Make('d');
    // Make ties probes to the fixture's clock, so they are redirected to this case's own. D is
    // included because b may add it.
    for (TProbe* P : {&A, &B, &Cc, &D}) P->Clock = &Fresh;
    C.Arrange(A, B, Cc, D);
    for (TProbe* P : {&A, &B, &Cc}) Fresh.Add(Step, P);
    Fresh.Resync(0);
    Fresh.Tick(16000);
    // One change only: later ticks run the result.
    for (TProbe* P : {&A, &B, &Cc, &D}) {
      // Left set, b would add d again on the second tick, and the check in Step would fail.
      P->RemoveSelf = P->ReAddSelf = false;
      P->RemoveOther = P->AddOther = nullptr;
    }
    Fresh.Tick(32000);
    EXPECT_EQ(Log, C.Log);
    EXPECT_EQ(Fresh.Count(), C.CountAfter);
  }
}

// The cases build on each other, so their order matters. With 16000 per step, the first four ticks
// count up to 64000. At 110000 another 46000 have passed, which with 8000 of slack makes three
// steps and brings the count to 112000; 116000 is then only 4000 further, so none is due. The long
// gap is capped, and a time that runs backwards gives 0.
TEST_F(AnimClock, StepsDueCountLateTicksUpToTheCatchUpLimit) {
  Clock.SetInterval(16);
  Clock.Resync(0);
  struct Case {
    int64_t Now;
    int32_t Steps;
  };
  // Times in microseconds; half a step of slack absorbs early and late ticks.
  const Case Cases[] = {{15000, 1}, {32500, 1}, {47000, 1}, {65000, 1}, {110000, 3}, {116000, 0},
                        {2000000, int32_t(TAnimClock::kMaxCatchUpUs / 16000)}, {2016000, 1}, {1000, 0}};
  TProbe A = Make('a');
  Clock.Add(Step, &A);
  for (const Case& C : Cases) {
    Clock.Tick(C.Now);
    EXPECT_EQ(A.SeenSteps, C.Steps) << C.Now;
  }
  EXPECT_EQ(Clock.StepsDue(), 1) << "outside a tick one step is due";
}

TEST_F(AnimClock, IntervalIsAtLeastOneMillisecond) {
  // 16 is the default of a new clock; zero and negative values are raised to 1.
  EXPECT_EQ(Clock.Interval(), 16);
  Clock.SetInterval(7);
  EXPECT_EQ(Clock.Interval(), 7);
  Clock.SetInterval(0);
  EXPECT_EQ(Clock.Interval(), 1);
  Clock.SetInterval(-20);
  EXPECT_EQ(Clock.Interval(), 1);
}

}  // namespace
