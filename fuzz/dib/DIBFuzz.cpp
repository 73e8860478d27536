// One libFuzzer entry per reader, chosen at build time: every input must load
// or raise the bitmap's error, and a loaded bitmap's pixels must be readable.
#include <cstddef>
#include <cstdint>

#include "graphics/DIBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream s(Data, int64_t(Size));
  TDIB b;
  try {
#if defined(QV_FUZZ_BMP)
    b.LoadFromStream(s);
#elif defined(QV_FUZZ_DIB)
    b.ReadData(s);
#elif defined(QV_FUZZ_PNG)
    b.LoadFromPNG(s);
#else
    b.LoadFromTGA(s);
#endif
  } catch (const EDIBInvalid&) {
    return 0;
  }
  if (!b.Empty()) {
    // Decodes RLE data and touches the last byte of the pixels.
    volatile uint8_t last = b.Bits()[int64_t(b.WidthBytes()) * b.Height() - 1];
    (void)last;
    TMemoryStream out;
    b.SaveToStream(out);
  }
  return 0;
}
