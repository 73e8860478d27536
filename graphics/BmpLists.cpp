#include "graphics/BmpLists.h"

#include <cmath>
#include <vector>

#include <algorithm>
#include <cstring>

#include "util/Rounding.h"

// Strip geometry and the strip's own drawing. The image rectangles round up
// (the single just below one half is added before rounding), so that images
// of a strip whose width does not divide evenly never overlap to the left.

namespace {

constexpr double kRoundUp = 0.49999997;

// SrcRect and (X, Y) after the clip, further limited to Dest's own pixels:
// a clip rectangle may reach past the bitmap, its pixels may not.
bool ClipToDest(const TDIB& Src, const TDIB& Dest, int32_t& X, int32_t& Y, TRect& SrcRect) {
  if (!Src.ClipSourceRect(Dest, X, Y, SrcRect)) return false;
  const int64_t L = -int64_t(Dest.OriginX()), T = -int64_t(Dest.OriginY());
  const int64_t R = L + Dest.Width(), B = T + Dest.Height();
  int64_t x = X, y = Y, l = SrcRect.Left, t = SrcRect.Top, r = SrcRect.Right, b = SrcRect.Bottom;
  if (x < L) l += L - x, x = L;
  if (y < T) t += T - y, y = T;
  if (x + (r - l) > R) r = l + (R - x);
  if (y + (b - t) > B) b = t + (B - y);
  if (r <= l || b <= t) return false;
  X = int32_t(x), Y = int32_t(y);
  SrcRect = TRect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
  return true;
}

// Premultiplied "over" of one byte: s + ((d + 1) x (255 - sa)) >> 8, which
// keeps d exactly where the source is fully transparent.
inline uint8_t Over(uint32_t S, uint32_t D, uint32_t InvSA) {
  return uint8_t(std::min<uint32_t>(255, S + (((D + 1) * InvSA) >> 8)));
}

}  // namespace

// --- Strip geometry ---

void TDIBmp::SetCVCount(int32_t Value) {
  FCVCount = Value;
  Changed();
}

// A CVCount of 0 would divide by zero: it counts as one image of the whole width.
int32_t TDIBmp::ImageCount() const {
  if (FCVCount > 0) return FCVCount;
  if (FCVCount == 0) return 1;
  return int32_t(Width() / -int64_t(FCVCount));
}

int32_t TDIBmp::ImageWidth() const {
  if (FCVCount > 0) return RoundHalfEven(double(Width()) / FCVCount + kRoundUp);
  if (FCVCount == 0) return Width();
  return FCVCount == INT32_MIN ? INT32_MAX : -FCVCount;
}

TRect TDIBmp::ImageRect(int32_t Index) const {
  const int32_t W = ImageWidth();
  int64_t Left;
  if (Index < 0) Left = -int64_t(Index);
  else if (FCVCount > 0) Left = RoundHalfEven(double(Width()) / FCVCount * Index + kRoundUp);
  else Left = int64_t(Index) * W;
  Left = std::clamp<int64_t>(Left, INT32_MIN, INT32_MAX);
  const int64_t Right = std::min<int64_t>(Left + W, INT32_MAX);
  return TRect{int32_t(Left), 0, int32_t(Right), Height()};
}

TStripScaledSize TDIBmp::ScaledSize(double ScaleX, double ScaleY) const {
  TStripScaledSize S;
  S.ImageWidth = std::max(1, RoundHalfEven(ScaleX * ImageWidth()));
  S.Width = int32_t(std::min<int64_t>(int64_t(S.ImageWidth) * ImageCount(), MaxDIBSide));
  S.Height = std::max(1, RoundHalfEven(ScaleY * Height()));
  S.CVCount = FCVCount > 0 ? FCVCount : -S.ImageWidth;
  return S;
}

// --- Assignment ---

void TDIBmp::AssignStrip(const TDIBmp& Source) {
  FCVCount = Source.FCVCount;
  FDrawMode = Source.FDrawMode;
  AssignDIB(&Source);
}

// --- Drawing ---

void TDIBmp::DrawTo(TDIB& Dest, int32_t X, int32_t Y, TRect SrcRect) {
  if (Empty() || Dest.Empty() || &Dest == this) return;
  if (FDrawMode != dmAlphaBlend || BitCount() != 32) {
    TDIB::DrawTo(Dest, X, Y, SrcRect);
    return;
  }
  if (!ClipToDest(*this, Dest, X, Y, SrcRect)) return;
  if (Dest.BitCount() == 32) {
    BlendTo(Dest, X, Y, SrcRect, 256);
    return;
  }
  if (Dest.BitCount() != 24) {
    AlphaBlendThroughCanvas(Dest, X, Y, SrcRect);
    return;
  }
  // "Over" on the three colour bytes, as AlphaBlend with constant alpha 255 does.
  Dest.Unshare(Dest.MemoryImage());
  const int32_t W = SrcRect.Width(), H = SrcRect.Height();
  for (int32_t Row = 0; Row < H; ++Row) {
    const uint8_t* S = PixelPtr(SrcRect.Left, SrcRect.Top + Row);
    uint8_t* D = Dest.PixelPtr(X, Y + Row);
    for (int32_t I = 0; I < W; ++I, S += 4, D += 3) {
      const uint32_t Inv = 255u - S[3];
      D[0] = Over(S[0], D[0], Inv);
      D[1] = Over(S[1], D[1], Inv);
      D[2] = Over(S[2], D[2], Inv);
    }
  }
}

#if !defined(_WIN32)
// Without device contexts the other depths have no alpha blend to go through.
void TDIBmp::AlphaBlendThroughCanvas(TDIB&, int32_t, int32_t, const TRect&) {}
#endif

void TDIBmp::Rescale(uint32_t Flags, double ScaleX, double ScaleY) {
  if (Empty() || !(ScaleX > 0) || !(ScaleY > 0) || !std::isfinite(ScaleX) || !std::isfinite(ScaleY)) return;
  const TStripScaledSize S = ScaledSize(ScaleX, ScaleY);
  const int32_t Count = std::min(ImageCount(), MaxDIBSide);
  if (Count <= 0) return;
  std::vector<TRect> Src, Dst;
  Src.reserve(size_t(Count));
  Dst.reserve(size_t(Count));
  for (int32_t I = 0; I < Count; ++I) {
    TRect R = ImageRect(I);
    R.Right = std::min(R.Right, Width());
    Src.push_back(R);
    const int32_t Left = int32_t(std::min<int64_t>(int64_t(I) * S.ImageWidth, S.Width));
    Dst.push_back(TRect{Left, 0, std::min(Left + S.ImageWidth, S.Width), S.Height});
  }
  FCVCount = S.CVCount;
  RescaleParts(Flags, ScaleX, ScaleY, S.Width, S.Height, Src.data(), Dst.data(), Count);
}
