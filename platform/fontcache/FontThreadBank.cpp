/*
 * Hands out a pool object through a table of plain functions and runs indexed jobs on it. BankRun
 * publishes a job under Lock and raises Generation; workers and caller then draw indices from the
 * atomic Next until it reaches Count. It returns once every worker has reported back through Busy,
 * so the job fields change only while the workers are idle. GBankLock guards creation and
 * teardown, RunLock a whole job.
 */
#include "FontCache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The shared thread bank: one process-wide set of workers (hardware threads
// less one, at most 8) that split a job's indices with the calling thread.
// One Run at a time; a second caller waits its turn. The bank lives while a
// reference to it is held and is rebuilt on the next acquisition.

namespace {

struct Bank {
  TQFThreadBank Base;
  std::atomic<int32_t> Refs{0};
  std::vector<std::thread> Workers;
  std::mutex Lock, RunLock;
  std::condition_variable Wake, Done;
  TQFThreadProc Proc = nullptr;
  void* Context = nullptr;
  int32_t Count = 0, Busy = 0;
  std::atomic<int32_t> Next{0};
  uint64_t Generation = 0;
  bool Quit = false;

  void Work() {
    for (int32_t I; (I = Next.fetch_add(1)) < Count;) Proc(Context, I);
  }
  void Loop() {
    uint64_t Seen = 0;
    std::unique_lock<std::mutex> L(Lock);
    for (;;) {
      // Comparing generations instead of relying on the signal lets a worker that starts or
      // arrives late still pick up a job published before it waited.
      Wake.wait(L, [&] { return Quit || Generation != Seen; });
      if (Quit) return;
      Seen = Generation;
      L.unlock();
      Work();
      L.lock();
      // Each worker counts down once per job, even if it got no index; otherwise BankRun would
      // wait forever.
      if (--Busy == 0) Done.notify_all();
    }
  }
};

std::mutex GBankLock;
Bank* GBank = nullptr;

// Valid only while Base stays the first member of Bank.
Bank* Of(TQFThreadBank* B) { return reinterpret_cast<Bank*>(B); }

int32_t QF_CALL BankRelease(TQFThreadBank* B) {
  if (!B) return 0;
  std::lock_guard<std::mutex> G(GBankLock);
  int32_t Left = --Of(B)->Refs;
  if (Left == 0) {
    Bank* K = Of(B);
    {
      // Set under Lock so that a worker between testing the condition and falling asleep cannot
      // miss the wake-up.
      std::lock_guard<std::mutex> L(K->Lock);
      K->Quit = true;
    }
    K->Wake.notify_all();
    for (auto& T : K->Workers) T.join();
    if (GBank == K) GBank = nullptr;
    delete K;
  }
  return Left;
}

int32_t QF_CALL BankAddRef(TQFThreadBank* B) { return B ? ++Of(B)->Refs : 0; }

int32_t QF_CALL BankThreads(TQFThreadBank* B) { return B ? int32_t(Of(B)->Workers.size()) + 1 : 0; }

int32_t QF_CALL BankRun(TQFThreadBank* B, TQFThreadProc Proc, void* Context, int32_t Count) {
  if (!B || !Proc || Count <= 0) return 0;
  Bank* K = Of(B);
  std::lock_guard<std::mutex> R(K->RunLock);
  {
    std::lock_guard<std::mutex> L(K->Lock);
    K->Proc = Proc;
    K->Context = Context;
    K->Count = Count;
    K->Next = 0;
    K->Busy = int32_t(K->Workers.size());
    ++K->Generation;
  }
  K->Wake.notify_all();
  K->Work();
  std::unique_lock<std::mutex> L(K->Lock);
  K->Done.wait(L, [&] { return K->Busy == 0; });
  return 1;
}

const TQFThreadBankOps kBankOps = {BankRelease, BankAddRef, BankThreads, BankRun};

}  // namespace

QF_EXPORT TQFThreadBank* QF_CALL AcquireSharedThreadBank() {
  try {
    std::lock_guard<std::mutex> G(GBankLock);
    if (!GBank) {
      auto* K = new Bank;
      K->Base.Ops = &kBankOps;
      unsigned N = std::thread::hardware_concurrency();
      // A reported count of 0 or 1 gives no workers, and the caller then runs every index itself.
      unsigned Workers = std::min(8u, N > 1 ? N - 1 : 0u);
      for (unsigned I = 0; I < Workers; ++I) K->Workers.emplace_back([K] { K->Loop(); });
      GBank = K;
    }
    ++GBank->Refs;
    return &GBank->Base;
  } catch (...) {
    return nullptr;
  }
}
