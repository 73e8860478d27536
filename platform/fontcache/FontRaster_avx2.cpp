#include "FontRaster.h"
#include "FontSimd.h"

#include <algorithm>

// FontRaster's resolve with 256-bit vectors: eight running sums per step (within
// each 128-bit half, then the low half's total carried into the high one), the
// same rounding as the SSE2 version. Compiled for AVX2 by attribute only;
// FontRaster::ResolveBytes takes it when the processor has AVX2.

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <immintrin.h>

#define QV_AVX2 __attribute__((target("avx2")))

namespace {

// The carry from group to group is a single add: each group's own total is found beside it (the
// cross-lane broadcast is slow), so the row's chain of dependent steps stays one add per eight pixels.
QV_AVX2 inline __m256i Prefix8(__m256i V, __m256i& Carry) {
  V = _mm256_add_epi32(V, _mm256_slli_si256(V, 4));
  V = _mm256_add_epi32(V, _mm256_slli_si256(V, 8));
  const __m256i Low = _mm256_permute2x128_si256(V, V, 0x08);  // the low half's sums in the high half, zero below
  V = _mm256_add_epi32(V, _mm256_shuffle_epi32(Low, 0xFF));   // the group's own running sums
  const __m256i Total = _mm256_permutevar8x32_epi32(V, _mm256_set1_epi32(7));  // its last in every lane
  V = _mm256_add_epi32(V, Carry);
  Carry = _mm256_add_epi32(Carry, Total);
  return V;
}

// Sixteen pixels: sums, the accumulation emptied behind, then bytes: |S| rounded by 10 bits,
// narrowed with saturation (so at most 255).
QV_AVX2 inline __m128i Group16(int32_t* A, __m256i& Carry) {
  const __m256i Half = _mm256_set1_epi32(kFontSub / 2);
  __m256i* P = reinterpret_cast<__m256i*>(A);
  __m256i V0 = _mm256_loadu_si256(P), V1 = _mm256_loadu_si256(P + 1);
  _mm256_storeu_si256(P, _mm256_setzero_si256()), _mm256_storeu_si256(P + 1, _mm256_setzero_si256());
  V0 = Prefix8(V0, Carry);
  V1 = Prefix8(V1, Carry);
  const __m256i I0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_abs_epi32(V0), Half), kFontSubBits);
  const __m256i I1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_abs_epi32(V1), Half), kFontSubBits);
  // packs works per half: 16-bit pixels 0-3 8-11 | 4-7 12-15, bytes 0-3 8-11 4-7 12-15, then in order.
  const __m256i Q = _mm256_packs_epi32(I0, I1);
  const __m128i B = _mm_packus_epi16(_mm256_castsi256_si128(Q), _mm256_extracti128_si256(Q, 1));
  return _mm_shuffle_epi32(B, _MM_SHUFFLE(3, 1, 2, 0));
}

// Eight pixels, a row's only ones (its sums start from zero): as Group16, over sixteen cells emptied
// (a narrow row's line deposits reach two cells past its pixels).
QV_AVX2 inline __m128i Group8(int32_t* A) {
  const __m256i Half = _mm256_set1_epi32(kFontSub / 2), Zero = _mm256_setzero_si256();
  __m256i* P = reinterpret_cast<__m256i*>(A);
  __m256i V = _mm256_loadu_si256(P);
  _mm256_storeu_si256(P, Zero), _mm256_storeu_si256(P + 1, Zero);
  V = _mm256_add_epi32(V, _mm256_slli_si256(V, 4));
  V = _mm256_add_epi32(V, _mm256_slli_si256(V, 8));
  V = _mm256_add_epi32(V, _mm256_shuffle_epi32(_mm256_permute2x128_si256(V, V, 0x08), 0xFF));
  const __m256i I = _mm256_srai_epi32(_mm256_add_epi32(_mm256_abs_epi32(V), Half), kFontSubBits);
  const __m256i Q = _mm256_packs_epi32(I, Zero);  // pixels 0-3 0000 | 4-7 0000
  const __m128i B = _mm_packus_epi16(_mm256_castsi256_si128(Q), _mm256_extracti128_si256(Q, 1));
  return _mm_shuffle_epi32(B, _MM_SHUFFLE(3, 1, 2, 0));
}

template <bool HasTone>
QV_AVX2 inline __m128i Tone16(__m128i Bytes, const uint8_t* Tone) {
  if (!HasTone) return Bytes;
  alignas(16) uint8_t T[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(T), Bytes);
  for (uint8_t& V : T) V = Tone[V];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(T));
}

// On a cache line, as the walk's functions: the loops' placement then depends on this code alone.
template <bool HasTone>
QV_AVX2 __attribute__((aligned(64))) void Resolve(int32_t* Acc, int32_t AccStride, int32_t W, int32_t H, int32_t Lo, int32_t Hi, uint8_t* Out,
                     const uint8_t* Tone, int32_t* Ink, bool Slack, uint8_t* Columns) {
  const size_t Stride = size_t(AccStride);
  const size_t Room = size_t(W) * size_t(H) + (Slack ? 15 : 0);
  const __m128i ZeroI = _mm_setzero_si128();
  const __m128i Lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const int32_t Full = W & ~15;
  const __m128i TailMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W - Full)));
  const size_t Groups = size_t(W + 15) / 16;
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  Lo = std::max(0, Lo), Hi = std::min(H, Hi);
  ClearRowsOutside(Out, W, H, Lo, Hi);  // rows nothing was drawn into
  auto Tail = [&](uint8_t* O, int32_t Y, int32_t X, __m128i Bytes) QV_AVX2 {
    StoreLastGroup(O + X, Bytes, W - X, size_t(Y) * size_t(W) + size_t(X) + 16 <= Room);
  };
  if (Groups == 1) {
    const __m128i OneMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W)));  // W is 1 to 16
    // One group a row: its column ink stays in a register.
    __m128i ColumnInk = ZeroI;
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      int32_t* Row = Acc + size_t(Y) * Stride;
      __m256i Carry = _mm256_setzero_si256();
      const __m128i Raw = W <= 8 ? Group8(Row) : Group16(Row, Carry);
      const __m128i Bytes = Tone16<HasTone>(_mm_and_si128(Raw, OneMask), Tone);
      Tail(Out + size_t(Y) * size_t(W), Y, 0, Bytes);
      ColumnInk = _mm_or_si128(ColumnInk, Bytes);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
    if (AccStride > 16)  // right of the group (rows of more than 14 pixels)
      for (int32_t Y = Lo; Y < Hi; ++Y)
        for (int32_t X = 16; X < AccStride; X += 8)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(Acc + size_t(Y) * Stride + X), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Columns), ColumnInk);
    if (IB > IT) InkColumns(Columns, Groups, IL, IR);
  } else {
    // Several groups a row. The left and right ink come from the first and the last group's
    // columns, kept in registers; only when one of them has no ink in any row (a control point
    // far out beside the curve) are the bitmap's columns scanned.
    const int32_t LastX = (W - 1) & ~15;  // the last group, 16 or more
    const bool LastFull = LastX + 16 <= W;
    __m128i ColFirst = ZeroI, ColLast = ZeroI;
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      int32_t* Row = Acc + size_t(Y) * Stride;
      uint8_t* O = Out + size_t(Y) * size_t(W);
      __m256i Carry = _mm256_setzero_si256();
      __m128i Bytes = Tone16<HasTone>(Group16(Row, Carry), Tone);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(O), Bytes);
      ColFirst = _mm_or_si128(ColFirst, Bytes);
      __m128i RowInk = Bytes;
      for (int32_t X = 16; X < LastX; X += 16) {
        Bytes = Tone16<HasTone>(Group16(Row + X, Carry), Tone);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + X), Bytes);
        RowInk = _mm_or_si128(RowInk, Bytes);
      }
      Bytes = Group16(Row + LastX, Carry);
      if (LastFull) {
        Bytes = Tone16<HasTone>(Bytes, Tone);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + LastX), Bytes);
      } else {
        // The row's last pixels, the lanes past its end cut. Their bytes land in the rows below,
        // which are written later; at the end of the bitmap without slack they go one by one.
        Bytes = Tone16<HasTone>(_mm_and_si128(Bytes, TailMask), Tone);
        Tail(O, Y, LastX, Bytes);
      }
      ColLast = _mm_or_si128(ColLast, Bytes);
      RowInk = _mm_or_si128(RowInk, Bytes);
      for (int32_t X = LastX + 16; X < AccStride; X += 8)  // right of the last group
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Row + X), _mm256_setzero_si256());
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(RowInk, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
    if (IB > IT) {
      auto Inked = [](__m128i V) { return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(V, _mm_setzero_si128()))) ^ 0xFFFFu; };
      auto ColumnInked = [&](int32_t X) {
        for (int32_t Y = IT; Y < IB; ++Y)
          if (Out[size_t(Y) * size_t(W) + size_t(X)]) return true;
        return false;
      };
      if (const uint32_t M = Inked(ColFirst)) IL = __builtin_ctz(M);
      else for (IL = 16; !ColumnInked(IL); ++IL) {}
      if (const uint32_t M = Inked(ColLast)) IR = LastX + 32 - __builtin_clz(M);
      else for (IR = LastX; !ColumnInked(IR - 1); --IR) {}
    }
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
}

}  // namespace

bool FontResolveBytesAvx2(int32_t* Acc, int32_t Stride, int32_t Width, int32_t Height, int32_t RowLo, int32_t RowHi,
                          uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack, uint8_t* Columns) {
  if (Tone) Resolve<true>(Acc, Stride, Width, Height, RowLo, RowHi, Out, Tone, Ink, Slack, Columns);
  else Resolve<false>(Acc, Stride, Width, Height, RowLo, RowHi, Out, Tone, Ink, Slack, Columns);
  return true;
}

#else
bool FontResolveBytesAvx2(int32_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, const uint8_t*, int32_t*, bool,
                          uint8_t*) {
  return false;
}
#endif
