/*
 * Checks a growable list of pointers and a variant that allocates a fixed-size buffer for each
 * slot. The cases cover both deletion modes, capacity growth and shrinking, and the reuse of
 * buffers: a deleted buffer is parked behind the used slots, where the next Append or Insert picks
 * it up.
 */
#include "util/QuickLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the used slots so that a whole list can be compared at once.
std::vector<void*> Contents(const TCustomQuickList& L) {
  std::vector<void*> v;
  for (int32_t i = 0; i < L.Count(); ++i) v.push_back(L[i]);
  return v;
}

// Only the addresses matter. D is never added and stands for a missing item.
int A, B, C, D;

// Deleting A from A, B, C gives C, B by default and B, C when order is kept.
TEST(QuickList, DeleteFirstMovesLastIntoHoleUnlessOrderIsKept) {
  struct Case { bool keep; std::vector<void*> after; };
  for (const Case& c : {Case{false, {&C, &B}}, Case{true, {&B, &C}}}) {
    TQuickList L(c.keep);
    L.Add(&A); L.Add(&B); L.Add(&C);
    L.Delete(0);
    EXPECT_EQ(Contents(L), c.after) << "keep order " << c.keep;
  }
}

TEST(QuickList, DeleteLastAndOutOfRangeIndices) {
  TQuickList L(true);
  L.Add(&A); L.Add(&B); L.Add(&C);
  L.Delete(2);
  EXPECT_EQ(Contents(L), (std::vector<void*>{&A, &B}));
  // Indices outside the list are ignored and leave the count alone.
  L.Delete(-1);
  L.Delete(5);
  EXPECT_EQ(L.Count(), 2);
}

// Capacity grows by 16 up to 64 and by a quarter above that, rounded down: 125 + 31 = 156.
TEST(QuickList, GrowthRule) {
  struct Case { int32_t from, to; };
  for (Case c : {Case{0, 16}, Case{16, 32}, Case{64, 80}, Case{80, 100}, Case{100, 125}})
    EXPECT_EQ(TCustomQuickList::GrownCapacity(c.from), c.to) << c.from;

  TQuickList L;
  std::vector<int32_t> seen;
  // 130 items exceed 125, which forces the last step to 156.
  for (int i = 0; i < 130; ++i) {
    L.Add(&A);
    if (seen.empty() || seen.back() != L.Capacity()) seen.push_back(L.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{16, 32, 48, 64, 80, 100, 125, 156}));
}

TEST(QuickList, IndexOfFindsFirstSlot) {
  TQuickList L;
  L.Add(&A); L.Add(&B); L.Add(&A);
  EXPECT_EQ(L.IndexOf(&A), 0);
  EXPECT_EQ(L.IndexOf(&B), 1);
  EXPECT_EQ(L.IndexOf(&D), -1);
}

TEST(QuickList, SetCountGrowsAndClearsNewSlots) {
  TQuickList L;
  L.SetCount(20);
  EXPECT_GE(L.Capacity(), 20);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(L[i], nullptr);
  // A capacity below the count cuts the list, here from 20 items to 5.
  L.SetCapacity(5);
  EXPECT_EQ(L.Count(), 5);
}

TEST(BufList, DeletedBufferIsReusedWithItsContents) {
  for (bool keep : {false, true}) {
    TBufList L(12, keep);
    for (int i = 0; i < 3; ++i) std::memset(L.Append(), 'a' + i, 12);
    void* middle = L[1];
    L.Delete(1);
    EXPECT_EQ(L.Count(), 2);
    // Append does not clear the buffer, so callers must overwrite old contents; here the 'b' bytes
    // are still there.
    void* again = L.Append();
    EXPECT_EQ(again, middle) << "keep order " << keep;
    EXPECT_EQ(static_cast<char*>(again)[0], 'b');
    // Ordered delete keeps the rest in order; unordered moves the last into the hole.
    EXPECT_EQ(static_cast<char*>(L[1])[0], keep ? 'c' : 'c');
  }
}

TEST(BufList, InsertMovesSpareBufferToIndex) {
  TBufList L(4, true);
  for (int i = 0; i < 3; ++i) *static_cast<int*>(L.Append()) = i;
  L.Delete(2);  // slot 2 now holds a spare buffer
  // Read through Items() because index 2 is beyond the count after the delete.
  void* spare = L.Items()[2];
  void* inserted = L.Insert(0);
  EXPECT_EQ(inserted, spare);
  EXPECT_EQ(L.Count(), 3);
  EXPECT_EQ(*static_cast<int*>(L[1]), 0);
  EXPECT_EQ(*static_cast<int*>(L[2]), 1);
}

// Lowering the count keeps the buffers for reuse; lowering the capacity shrinks the slot array,
// and 0 leaves none.
TEST(BufList, SetCountGivesEmptySlotsBuffersAndCapacityFreesTail) {
  TBufList L(8);
  L.SetCount(40);
  for (int32_t i = 0; i < 40; ++i) ASSERT_NE(L[i], nullptr);
  L.SetCount(0);
  EXPECT_NE(L.Items()[0], nullptr) << "emptied slots keep their buffers";
  L.SetCapacity(10);
  EXPECT_EQ(L.Capacity(), 10);
  L.SetCapacity(0);
  EXPECT_EQ(L.Items(), nullptr);
}

}  // namespace
