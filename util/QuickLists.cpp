/*
 * Keeps growable arrays of pointers in one reallocated block; the base class adds, deletes and
 * searches, while the subclasses define resizing. The plain list only stores the pointers it is
 * given. The buffer list owns a heap record per slot, and a slot between count and capacity holds
 * either null or a spare buffer for later use.
 */
#include "util/QuickLists.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Adds 16 slots up to 64, then a quarter: 0 gives 16, 64 gives 80, 80 gives 100.
int32_t TCustomQuickList::GrownCapacity(int32_t Capacity) {
  return Capacity <= 64 ? Capacity + 16 : Capacity + Capacity / 4;
}

void TCustomQuickList::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

void TCustomQuickList::Add(void* Item) {
  if (FCount == FCapacity) Grow();
  FItems[FCount] = Item;
  ++FCount;
}

void TCustomQuickList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  --FCount;
  if (Index == FCount) return;
  // FCount is already lowered, so deleting index 1 of 5 moves 4 - 1 = 3 pointers.
  if (FKeepOrder)
    std::memmove(&FItems[Index], &FItems[Index + 1], sizeof(void*) * (FCount - Index));
  else
    FItems[Index] = FItems[FCount];
}

int32_t TCustomQuickList::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[i] == Item) return i;
  return -1;
}

// --- TQuickList ---

TQuickList::~TQuickList() {
  SetCount(0);
  SetCapacity(0);
}

static void** ReallocSlots(void** Items, int32_t N) {
  if (N <= 0) {
    std::free(Items);
    return nullptr;
  }
  // On failure realloc leaves the old block valid, and the throw comes before the caller replaces
  // FItems.
  void** p = static_cast<void**>(std::realloc(Items, sizeof(void*) * static_cast<size_t>(N)));
  if (!p) throw std::bad_alloc();
  return p;
}

void TQuickList::SetCapacity(int32_t N) {
  if (N < 0) N = 0;
  if (N == FCapacity) return;
  FItems = ReallocSlots(FItems, N);
  FCapacity = N;
  if (FCount > N) FCount = N;
}

void TQuickList::SetCount(int32_t N) {
  if (N < 0) N = 0;
  if (N > FCapacity) SetCapacity(N);
  for (int32_t i = FCount; i < N; ++i) FItems[i] = nullptr;
  FCount = N;
}

// --- TBufList ---

TBufList::~TBufList() {
  SetCount(0);
  SetCapacity(0);
}

void* TBufList::NewBuffer() const {
  void* p = std::malloc(FItemSize > 0 ? static_cast<size_t>(FItemSize) : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void TBufList::SetCapacity(int32_t N) {
  if (N < 0) N = 0;
  if (N == FCapacity) return;
  for (int32_t i = N; i < FCapacity; ++i) std::free(FItems[i]);
  FItems = ReallocSlots(FItems, N);
  // New slots must be null, since a non-null slot counts as a reusable buffer.
  for (int32_t i = FCapacity; i < N; ++i) FItems[i] = nullptr;
  FCapacity = N;
  if (FCount > N) FCount = N;
}

void TBufList::SetCount(int32_t N) {
  if (N < 0) N = 0;
  if (N > FCapacity) SetCapacity(N);
  // Lowering the count frees nothing; buffers above N stay as spares.
  for (int32_t i = 0; i < N; ++i)
    if (!FItems[i]) FItems[i] = NewBuffer();
  FCount = N;
}

void* TBufList::Append() {
  if (FCount == FCapacity) Grow();
  if (!FItems[FCount]) FItems[FCount] = NewBuffer();
  return FItems[FCount++];
}

void* TBufList::Insert(int32_t Index) {
  if (Index < 0) Index = 0;
  if (Index > FCount) Index = FCount;
  if (FCount == FCapacity) Grow();
  if (Index < FCount) {
    // The shift overwrites the first unused slot, so its buffer moves into the gap: A, B and spare
    // S become S, A, B for index 0.
    void* spare = FItems[FCount];
    std::memmove(&FItems[Index + 1], &FItems[Index], sizeof(void*) * (FCount - Index));
    FItems[Index] = spare;
  }
  if (!FItems[Index]) FItems[Index] = NewBuffer();
  ++FCount;
  return FItems[Index];
}

void TBufList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  void* deleted = FItems[Index];
  --FCount;
  if (Index == FCount) return;
  if (KeepOrder()) {
    std::memmove(&FItems[Index], &FItems[Index + 1], sizeof(void*) * (FCount - Index));
    FItems[FCount] = deleted;
  } else {
    FItems[Index] = FItems[FCount];
    FItems[FCount] = deleted;
  }
}
