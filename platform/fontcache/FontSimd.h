#pragma once

// Vector widths of the font engine's kernels. SSE2 is the baseline of both builds; the AVX2 kernels
// (FontBlend_avx2.cpp, FontRaster_avx2.cpp) are compiled by function attribute only and taken when
// the processor has AVX2, so the i686 build still runs on an SSE2-only processor.

// The widest vectors a kernel may use: the processor's by default, narrower ones for tests.
enum class FontSimd { Scalar, Sse2, Avx2, Best };

// Whether the processor runs the AVX2 kernels (looked up once; false where they are not built).
bool FontHasAvx2();

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A row's last group of bytes: whole where the bitmap has room for 16 (the
// lanes past the row land in rows written later), else only its Count bytes.
inline void StoreLastGroup(uint8_t* To, __m128i Bytes, int32_t Count, bool Room16) {
  if (Room16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To), Bytes);
    return;
  }
  alignas(16) uint8_t T[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(T), Bytes);
  for (int32_t K = 0; K < Count; ++K) To[K] = T[K];
}

// Rows outside [Lo, Hi) of a Width x Height byte bitmap set to zero (the rows a resolve skips).
inline void ClearRowsOutside(uint8_t* Out, int32_t Width, int32_t Height, int32_t Lo, int32_t Hi) {
  if (Hi <= Lo) Lo = Hi = Height;
  std::fill(Out, Out + size_t(Lo) * size_t(Width), uint8_t(0));
  std::fill(Out + size_t(Hi) * size_t(Width), Out + size_t(Height) * size_t(Width), uint8_t(0));
}

// The left and right ink bounds from Columns, the OR of every inked row's bytes
// per column in groups of 16 (SSE2, so that the AVX2 kernels share it).
inline void InkColumns(const uint8_t* Columns, size_t Groups, int32_t& Left, int32_t& Right) {
  const __m128i Zero = _mm_setzero_si128();
  for (size_t G = 0; G < Groups; ++G) {
    const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Columns + 16 * G));
    if (const uint32_t Inked = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(C, Zero))) ^ 0xFFFFu) {
      Left = std::min(Left, int32_t(16 * G) + __builtin_ctz(Inked));
      Right = int32_t(16 * G) + 32 - __builtin_clz(Inked);
    }
  }
}
#endif
