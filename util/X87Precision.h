#pragma once
#include <cstdint>

// The x87 precision control belongs to the thread, and so to the host: Windows
// starts threads at 53 bits, mingw programs at 64. A computation defined in
// extended precision holds this guard, which sets 64 bits only when they are
// not set already and gives the host its own control word back.
class TExtendedPrecision {
public:
#if defined(__i386__) || defined(__x86_64__)
  TExtendedPrecision() {
    __asm__ volatile("fnstcw %0" : "=m"(FSaved));
    if ((FSaved & PrecisionMask) != Precision64) {
      const uint16_t wanted = FSaved | Precision64;
      __asm__ volatile("fldcw %0" : : "m"(wanted));
      FChanged = true;
    }
  }
  ~TExtendedPrecision() {
    if (FChanged) __asm__ volatile("fldcw %0" : : "m"(FSaved));
  }
  TExtendedPrecision(const TExtendedPrecision&) = delete;
  TExtendedPrecision& operator=(const TExtendedPrecision&) = delete;

  static uint16_t ControlWord() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
  }
  static void SetControlWord(uint16_t Cw) { __asm__ volatile("fldcw %0" : : "m"(Cw)); }

  static constexpr uint16_t PrecisionMask = 0x0300;
  static constexpr uint16_t Precision53 = 0x0200;
  static constexpr uint16_t Precision64 = 0x0300;

private:
  uint16_t FSaved = 0;
  bool FChanged = false;
#endif
};
