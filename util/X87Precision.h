#pragma once
#include <cstdint>

// The x87 control word belongs to the thread, and so to the host: Windows
// starts threads at 53-bit precision, mingw programs at 64, and some hosts
// unmask exceptions or round otherwise. A computation defined in extended
// precision holds this guard: 64-bit precision, rounding to nearest, every
// exception masked, set only when the host's word differs, and the host's
// word given back with no exception of ours left pending for it.
class TExtendedPrecision {
public:
  static constexpr uint16_t PrecisionMask = 0x0300;
  static constexpr uint16_t Precision53 = 0x0200;
  static constexpr uint16_t Precision64 = 0x0300;
  static constexpr uint16_t RoundingMask = 0x0C00;
  static constexpr uint16_t RoundTowardZero = 0x0C00;
  static constexpr uint16_t ExceptionMasks = 0x003F;
  // The bits the guard decides and their values.
  static constexpr uint16_t Decided = PrecisionMask | RoundingMask | ExceptionMasks;
  static constexpr uint16_t Standard = Precision64 | ExceptionMasks;

#if defined(__i386__) || defined(__x86_64__)
  TExtendedPrecision() : FSaved(ControlWord()) {
    if ((FSaved & Decided) != Standard) {
      SetControlWord(uint16_t((FSaved & ~Decided) | Standard));
      FChanged = true;
    }
  }
  ~TExtendedPrecision() {
    if (!FChanged) return;
    // Our inexact results set flags that an unmasked host word would raise.
    if ((FSaved & ExceptionMasks) != ExceptionMasks) __asm__ volatile("fnclex");
    SetControlWord(FSaved);
  }

  static uint16_t ControlWord() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
  }
  static void SetControlWord(uint16_t Cw) { __asm__ volatile("fldcw %0" : : "m"(Cw)); }

private:
  uint16_t FSaved;
  bool FChanged = false;
#endif

public:
  TExtendedPrecision(const TExtendedPrecision&) = delete;
  TExtendedPrecision& operator=(const TExtendedPrecision&) = delete;
};
