#pragma once
#include <cstdint>

// Minimal growable arrays for hot paths: a list of pointers (TQuickList) and a
// list of fixed-size heap records whose buffers are kept and reused when slots
// empty (TBufList). Neither locks; each is used from one thread.
class TCustomQuickList {
public:
  explicit TCustomQuickList(bool KeepOrder) : FKeepOrder(KeepOrder) {}
  virtual ~TCustomQuickList() = default;
  TCustomQuickList(const TCustomQuickList&) = delete;
  TCustomQuickList& operator=(const TCustomQuickList&) = delete;

  // --- Growth ---
  virtual void SetCapacity(int32_t N) = 0;
  virtual void SetCount(int32_t N) = 0;
  void Grow();
  static int32_t GrownCapacity(int32_t Capacity);

  // --- Items ---
  void Add(void* Item);
  void Delete(int32_t Index);
  int32_t IndexOf(const void* Item) const;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  bool KeepOrder() const { return FKeepOrder; }
  void* operator[](int32_t Index) const { return FItems[Index]; }
  void** Items() const { return FItems; }

protected:
  void** FItems = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  bool FKeepOrder = false;
};

class TQuickList : public TCustomQuickList {
public:
  explicit TQuickList(bool KeepOrder = false) : TCustomQuickList(KeepOrder) {}
  ~TQuickList() override;
  void SetCapacity(int32_t N) override;
  void SetCount(int32_t N) override;
};

class TBufList : public TCustomQuickList {
public:
  TBufList(int32_t ItemSize, bool KeepOrder = false) : TCustomQuickList(KeepOrder), FItemSize(ItemSize) {}
  ~TBufList() override;
  void SetCapacity(int32_t N) override;
  void SetCount(int32_t N) override;

  // The buffer of slot Count, reused when one is there; contents are whatever was left.
  void* Append();
  void* Insert(int32_t Index);
  // Keeps the removed buffer in the list for reuse.
  void Delete(int32_t Index);

  int32_t ItemSize() const { return FItemSize; }

private:
  void* NewBuffer() const;
  int32_t FItemSize = 0;
};
