#pragma once
#include <cstdint>

// Small value types shared by the whole system, layout-compatible with their
// Win32 twins (RECT, POINT, SIZE, COLORREF) so they cross by pointer cast.

struct TPoint {
  int32_t X = 0, Y = 0;
  constexpr bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t cx = 0, cy = 0;
  constexpr bool operator==(const TSize&) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  constexpr bool operator==(const TRect&) const = default;
};

constexpr TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }
constexpr TRect Bounds(int32_t L, int32_t T, int32_t W, int32_t H) { return TRect{L, T, L + W, T + H}; }

// 0x00BBGGRR; clNone means "no colour".
using TColor = uint32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor RGBColor(uint8_t R, uint8_t G, uint8_t B) { return R | (G << 8) | (uint32_t(B) << 16); }

// 0xAARRGGBB, colour bytes premultiplied by alpha.
using TDIBColor = uint32_t;

static_assert(sizeof(TRect) == 16 && sizeof(TPoint) == 8 && sizeof(TSize) == 8);
