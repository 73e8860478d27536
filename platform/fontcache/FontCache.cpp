#include "FontCache.h"

#include "FontEngine.h"

#include <atomic>
#include <new>

// The exported entry points and the handle's operation table. Handles are
// reference counted; each holds its strike, shared with every other handle of
// the same file and parameters. Nothing throws across the boundary.

namespace {

struct FontHandle {
  TQFFont Base;  // first: the caller's pointer is the handle's
  std::atomic<int32_t> Refs{1};
  std::shared_ptr<FontStrike> Strike;
};

FontHandle* Self(TQFFont* F) { return reinterpret_cast<FontHandle*>(F); }

int32_t QF_CALL HandleRelease(TQFFont* F) {
  if (!F) return 0;
  int32_t Left = --Self(F)->Refs;
  if (Left == 0) delete Self(F);
  return Left;
}

int32_t QF_CALL HandleAddRef(TQFFont* F) { return F ? ++Self(F)->Refs : 0; }

int32_t QF_CALL HandleFaceName(TQFFont* F, char16_t* Buffer, int32_t Capacity) {
  if (!F || !Buffer || Capacity <= 0) return 0;
  const char16_t* Name = Self(F)->Strike->Face().FamilyName();
  int32_t N = 0;
  while (Name[N] && N < Capacity - 1) Buffer[N] = Name[N], ++N;
  Buffer[N] = 0;
  return N;
}

int32_t QF_CALL HandleTextJob(TQFFont* F, TQFTextJob* Job) {
  if (!F || !Job) return 0;
  try {
    FontStrike& S = *Self(F)->Strike;
    std::lock_guard<std::mutex> L(S.Lock());
    return S.Run(*Job) ? 1 : 0;
  } catch (...) {
    return 0;  // out of memory: the job is refused, the pixels are as far as they got
  }
}

int32_t QF_CALL HandleMetrics(TQFFont* F, float* Metrics) {
  if (!F || !Metrics) return 0;
  Self(F)->Strike->Metrics(Metrics);
  return 1;
}

const TQFFontOps kFontOps = {HandleRelease, HandleAddRef, HandleFaceName, HandleTextJob, HandleMetrics};

}  // namespace

QF_EXPORT TQFFont* QF_CALL FontCache_AcquireFont(const char* FileName, const TQFParams* Params) {
  try {
    TQFParams P = Params ? *Params : TQFParams{};
    auto* H = new FontHandle;
    H->Base.Ops = &kFontOps;
    H->Strike = FontAcquireStrike(FileName, P);
    return &H->Base;
  } catch (...) {
    return nullptr;
  }
}

QF_EXPORT int32_t QF_CALL FontCache_CleanUp(int32_t Mode) {
  try {
    return int32_t(FontCleanUp(Mode));
  } catch (...) {
    return 0;
  }
}

QF_EXPORT int32_t QF_CALL FontCache_GetStats(TQFStats* Stats) {
  if (!Stats || Stats->Size != sizeof(TQFStats)) return 0;
  try {
    FontStats(*Stats);
    return 1;
  } catch (...) {
    return 0;
  }
}
