#include "FontBlend.h"
#include "FontEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Text layout and drawing of one job: UTF-16 -> characters -> lines (breaks,
// wrapping, ellipsis) -> pen positions -> covered box -> glyph blits into the
// premultiplied pixels. Layout never allocates per glyph beyond the job's
// own vectors, which are kept between calls. The placed glyphs of the last
// jobs are kept too (by text and settings), so a label drawn again skips
// layout, and its glyphs' cache entries, noted in the placed glyphs, are not
// looked up again either.

namespace {

constexpr size_t kMaxText = size_t(1) << 20;  // UTF-16 units read from a job

struct LChar {
  uint32_t Code;
  uint32_t Glyph;
  int32_t Source;  // UTF-16 index in the job's text
  float Advance;   // including kerning with the next character and the spacing
  float Advance0;  // the glyph's own advance
};

struct LLine {
  std::vector<LChar> Chars;
  float Width = 0;
  float X = 0, Baseline = 0, Extra = 0;  // Extra: justification per gap
  bool ParagraphEnd = true;
};

uint32_t GreyOf(uint32_t C) {
  uint32_t R = (C >> 16) & 255, G = (C >> 8) & 255, B = C & 255;
  uint32_t Y = (R * 77 + G * 150 + B * 29 + 128) >> 8;
  return (C & 0xFF000000u) | Y << 16 | Y << 8 | Y;
}

void Decode(const char16_t* Text, std::vector<LChar>& Out) {
  // Sized first and written through a pointer: a push_back per character would wait on the
  // vector's end pointer, stored and loaded again every time.
  size_t N = 0;
  if (Text)
    while (N < kMaxText && Text[N]) ++N;
  Out.resize(N);  // at most a character per unit; cut to the count at the end
  LChar* O = Out.data();
  size_t K = 0;
  for (size_t I = 0; I < N; ++I) {
    uint32_t C = Text[I];
    int32_t Source = int32_t(I);
    if (C >= 0xD800 && C < 0xDC00 && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C < 0xE000) {
      C = 0xFFFD;
    }
    O[K++] = {C, 0, Source, 0, 0};
  }
  Out.resize(K);
}

bool IsBreak(uint32_t C) { return C == '\n' || C == '\r' || C == 0x2028 || C == 0x2029; }

}  // namespace

// A placed glyph: what drawing needs of a finished layout.
struct FontLayoutItem {
  uint32_t Glyph;
  int32_t Ix, Phase, Base;  // whole-pixel pen x, quarter-pixel phase, baseline row
  int32_t Entry;            // the glyph cache's entry (FontStrike::GlyphEntry), 0 until looked up
};

namespace {

using LItem = FontLayoutItem;

// One finished layout, kept for the next job with the same text and settings (captions and labels
// are drawn again and again with the same text). The key is everything layout reads of a job.
struct LCached {
  bool Valid = false;
  uint32_t Hash = 0, Flags = 0;
  int32_t Value = 0;
  double Key[7] = {};  // Left, Top, Right, Bottom, XSpacing, YSpacing, MaxXSpacing
  std::u16string Text;
  double Covered[4] = {};
  std::vector<LItem> Items;
  uint32_t Generation = 0;  // the glyph cache's generation that Items' entries belong to
};

constexpr size_t kCacheSlots = 64;         // direct-mapped by the key's hash
constexpr size_t kCacheMaxText = 256;      // longer texts are laid out every time
// Flags that only drawing and the caller read: the same layout serves them all.
constexpr uint32_t kDrawOnlyFlags = QTF_Clip | QTF_NoDraw | QTF_MeasureMask;

}  // namespace

struct FontLayoutScratch {
  std::vector<LChar> Chars;
  std::vector<LLine> Lines;
  std::vector<LItem> Items;
  LCached Cache[kCacheSlots];
};

FontStrike::~FontStrike() = default;

bool FontStrike::Run(TQFTextJob& Job) {
  const uint32_t Flags = Job.Flags;
  if (!std::isfinite(Job.Left) || !std::isfinite(Job.Top) || !std::isfinite(Job.Right) ||
      !std::isfinite(Job.Bottom))
    return false;
  const bool Draw = !(Flags & QTF_NoDraw) && Job.Pixels && Job.ClipWidth > 0 && Job.ClipHeight > 0 &&
                    Job.Opacity > 0 && std::abs(Job.Stride) >= Job.ClipWidth;
  // --- The layout: the one kept for the same job, or a new one ---
  if (!FScratch) FScratch = std::make_shared<FontLayoutScratch>();
  const bool Ink = (Flags & QTF_InkBox) != 0;
  const uint32_t KeyFlags = Flags & ~kDrawOnlyFlags;
  const int32_t KeyValue = (Flags & QTF_CaretQuery) ? Job.Value : 0;
  const double Key[7] = {Job.Left, Job.Top, Job.Right, Job.Bottom, Job.XSpacing, Job.YSpacing, Job.MaxXSpacing};
  size_t TextLen = 0;
  // FNV-1a in two chains, the even and the odd characters: each step waits on its own chain's last
  // product only, which halves the multiplications' latency along the text.
  uint32_t Hash = 2166136261u ^ KeyFlags, Odd = 0x9E3779B9u;
  if (const char16_t* T = Job.Text) {
    while (TextLen <= kCacheMaxText) {
      const uint32_t A = T[TextLen];
      if (!A) break;
      const uint32_t B = T[TextLen + 1];  // A is not the end, so this is still the text or its end
      Hash = (Hash ^ A) * 16777619u, ++TextLen;
      if (!B) break;
      Odd = (Odd ^ B) * 16777619u, ++TextLen;
    }
  }
  Hash = (Hash ^ Odd) * 16777619u;
  for (double K : Key) {
    uint64_t Bits;
    std::memcpy(&Bits, &K, 8);
    Hash = (Hash ^ uint32_t(Bits ^ (Bits >> 32))) * 16777619u;
  }
  const bool Cacheable = TextLen <= kCacheMaxText;
  LCached& Slot = FScratch->Cache[(Hash ^ (Hash >> 16)) % kCacheSlots];
  std::vector<LItem>* Items = &FScratch->Items;
  uint32_t ScratchGeneration = FGeneration - 1;  // the scratch's items have no entries yet
  uint32_t* Generation = &ScratchGeneration;
  if (Cacheable && Slot.Valid && Slot.Hash == Hash && Slot.Flags == KeyFlags && Slot.Value == KeyValue &&
      Slot.Text.size() == TextLen && std::memcmp(Slot.Key, Key, sizeof Key) == 0 &&
      std::memcmp(Slot.Text.data(), Job.Text, TextLen * sizeof(char16_t)) == 0) {
    Job.CoveredLeft = Slot.Covered[0], Job.CoveredTop = Slot.Covered[1];
    Job.CoveredRight = Slot.Covered[2], Job.CoveredBottom = Slot.Covered[3];
    if (!Draw && !Ink) return true;
    Items = &Slot.Items;
    Generation = &Slot.Generation;
  } else {
    LayOut(Job);
    if (Cacheable) {
      Slot.Valid = true;
      Slot.Hash = Hash, Slot.Flags = KeyFlags, Slot.Value = KeyValue;
      std::memcpy(Slot.Key, Key, sizeof Key);
      Slot.Text.assign(Job.Text ? Job.Text : u"", TextLen);
      Slot.Covered[0] = Job.CoveredLeft, Slot.Covered[1] = Job.CoveredTop;
      Slot.Covered[2] = Job.CoveredRight, Slot.Covered[3] = Job.CoveredBottom;
      Slot.Items = FScratch->Items;
      Slot.Generation = FGeneration - 1;
      Items = &Slot.Items;
      Generation = &Slot.Generation;
    }
    if (!Draw && !Ink) return true;
  }
  return DrawItems(Job, *Items, *Generation, Draw, Ink);
}

void FontStrike::LayOut(TQFTextJob& Job) {
  const uint32_t Flags = Job.Flags;
  const bool GlyphFont = FFace->IsGlyphFont() || (FParams.Flags & QFP_GlyphFont);
  const bool Single = (Flags & QTF_SingleLine) != 0;
  double RL = Job.Left, RT = Job.Top, RR = Job.Right, RB = Job.Bottom;
  if (Flags & QTF_Snap) {
    RL = std::floor(RL + 0.5), RT = std::floor(RT + 0.5), RR = std::floor(RR + 0.5), RB = std::floor(RB + 0.5);
  }
  const float RectW = float(RR - RL);
  const double Spacing = std::isfinite(Job.XSpacing) && std::isfinite(Job.MaxXSpacing)
                             ? std::min(Job.XSpacing, Job.MaxXSpacing) : 0.0;
  const double YSpacing = std::isfinite(Job.YSpacing) ? std::clamp(Job.YSpacing, 0.0, 100.0) : 1.0;

  // --- Characters and paragraphs ---
  std::vector<LChar>& Chars = FScratch->Chars;
  std::vector<LLine>& Lines = FScratch->Lines;
  Decode(Job.Text, Chars);
  // Lines are reused between jobs, so a one-line caption allocates nothing.
  size_t Used = 0;
  auto NewLine = [&]() {
    if (Used == Lines.size()) Lines.emplace_back();
    LLine& L = Lines[Used++];
    L.Chars.clear();
    L.Width = L.X = L.Baseline = L.Extra = 0;
    L.ParagraphEnd = true;
  };
  NewLine();
  float SpaceAdvance = 0;
  const uint32_t SpaceGlyph = CharGlyph(' ', SpaceAdvance);
  // The kept characters are packed in place (never ahead of the one read), and each line takes its
  // run of them in one copy.
  size_t Kept = 0, LineFrom = 0;
  auto EndLine = [&]() {
    Lines[Used - 1].Chars.assign(Chars.begin() + ptrdiff_t(LineFrom), Chars.begin() + ptrdiff_t(Kept));
    LineFrom = Kept;
  };
  for (size_t I = 0; I < Chars.size(); ++I) {
    // Field by field in locals: a copy of the whole character after narrow stores into it would be
    // a wide load that cannot take the stores' values in flight, a stall per character.
    uint32_t Code = Chars[I].Code;
    const int32_t Source = Chars[I].Source;
    if (IsBreak(Code)) {
      if (Code == '\r' && I + 1 < Chars.size() && Chars[I + 1].Code == '\n') ++I;
      if (I + 1 >= Chars.size()) break;  // a final break ends the last line and opens none
      if (!Single) {
        EndLine();
        NewLine();
        continue;
      }
      Code = ' ';
    }
    if (Code < 0x20 && Code != '\t' && !GlyphFont) continue;  // glyph fonts use low codes as icons
    if (Code == '\t' && !(Flags & QTF_Tabs) && !GlyphFont) Code = ' ';
    float Advance0 = 0;
    const uint32_t Glyph = Code == '\t' && !GlyphFont ? SpaceGlyph : CharGlyph(Code, Advance0);
    LChar& Out = Chars[Kept++];
    Out.Code = Code, Out.Glyph = Glyph, Out.Source = Source, Out.Advance = 0, Out.Advance0 = Advance0;
  }
  EndLine();
  Lines.resize(Used);

  // Advances with kerning and spacing; tabs to multiples of 8 spaces.
  auto Measure = [&](LLine& L) {
    float Pen = 0;
    for (size_t I = 0; I < L.Chars.size(); ++I) {
      LChar& C = L.Chars[I];
      float A = C.Code == 0x2026 || C.Code == '\t' ? AdvancePx(C.Glyph) : C.Advance0;
      if (C.Code == '\t' && !GlyphFont) {
        float Tab = std::max(1.0f, SpaceAdvance * 8);
        A = (std::floor(Pen / Tab) + 1) * Tab - Pen;
      }
      if (!GlyphFont && !(Flags & QTF_NoKerning) && I + 1 < L.Chars.size())
        A += KerningCached(C.Glyph, L.Chars[I + 1].Glyph);
      C.Advance = A + float(Spacing);
      Pen += C.Advance;
    }
    L.Width = L.Chars.empty() ? 0 : Pen - float(Spacing);
  };
  for (LLine& L : Lines) Measure(L);

  // --- Wrapping ---
  if (!Single && (Flags & (QTF_WordBreak | QTF_CharBreak)) && RectW > 0) {
    std::vector<LLine> Wrapped;
    for (LLine& L : Lines) {
      size_t Begin = 0;
      while (true) {
        float Pen = 0;
        size_t End = Begin, LastSpace = SIZE_MAX;
        while (End < L.Chars.size()) {
          const LChar& C = L.Chars[End];
          float W = Pen + C.Advance - float(Spacing);
          if (W > RectW + 0.01f && End > Begin && C.Code != ' ') break;
          if (C.Code == ' ') LastSpace = End;
          Pen += C.Advance;
          ++End;
        }
        size_t Cut = End, Next = End;
        if (End < L.Chars.size() && (Flags & QTF_WordBreak) && LastSpace != SIZE_MAX && LastSpace > Begin) {
          Cut = LastSpace;
          Next = LastSpace;
        }
        while (Next < L.Chars.size() && L.Chars[Next].Code == ' ') ++Next;
        LLine Part;
        Part.Chars.assign(L.Chars.begin() + Begin, L.Chars.begin() + Cut);
        while (!Part.Chars.empty() && Part.Chars.back().Code == ' ' && Cut < L.Chars.size()) Part.Chars.pop_back();
        Part.ParagraphEnd = Next >= L.Chars.size();
        Measure(Part);
        Wrapped.push_back(std::move(Part));
        if (Next >= L.Chars.size()) break;
        Begin = Next;
      }
    }
    Lines.swap(Wrapped);
  }

  // --- Ellipsis ---
  const uint32_t EllipsisFlags = Flags & (QTF_EndEllipsis | QTF_PathEllipsis | QTF_MidEllipsis);
  if (EllipsisFlags && RectW > 0) {
    uint32_t EllGlyph = GlyphFor(0x2026);
    int32_t EllCount = 1;
    if (!EllGlyph) EllGlyph = GlyphFor('.'), EllCount = 3;
    for (LLine& L : Lines) {
      if (L.Width <= RectW + 0.01f || L.Chars.empty()) continue;
      std::vector<LChar> Head(L.Chars), Tail;
      if (EllipsisFlags & QTF_PathEllipsis) {
        size_t Sep = SIZE_MAX;
        for (size_t I = 0; I < Head.size(); ++I)
          if (Head[I].Code == '\\' || Head[I].Code == '/') Sep = I;
        if (Sep != SIZE_MAX && Sep > 0) {
          Tail.assign(Head.begin() + Sep, Head.end());
          Head.resize(Sep);
        }
      } else if (EllipsisFlags & QTF_MidEllipsis) {
        size_t Half = Head.size() / 2;
        Tail.assign(Head.begin() + Half, Head.end());
        Head.resize(Half);
      }
      // No line of a few thousand characters fits a rectangle: trim before the character-wise search.
      constexpr size_t kKeep = 1024;
      if (Head.size() > kKeep) Head.resize(kKeep);
      if (Tail.size() > kKeep) Tail.erase(Tail.begin(), Tail.end() - kKeep);
      bool FromTail = !Tail.empty() && (EllipsisFlags & QTF_MidEllipsis);
      LLine Try;
      int32_t Source = Head.empty() ? (Tail.empty() ? 0 : Tail[0].Source) : Head.back().Source;
      for (;;) {
        Try.Chars = Head;
        for (int32_t I = 0; I < EllCount; ++I) Try.Chars.push_back({0x2026, EllGlyph, Source, 0, 0});
        Try.Chars.insert(Try.Chars.end(), Tail.begin(), Tail.end());
        Measure(Try);
        if (Try.Width <= RectW + 0.01f || (Head.empty() && Tail.empty())) break;
        // Take from the head, or alternately from the tail's front for the middle ellipsis.
        if ((FromTail && !Tail.empty()) || Head.empty()) {
          Source = Tail.front().Source;
          Tail.erase(Tail.begin());
        } else {
          Source = Head.back().Source;
          Head.pop_back();
        }
        if (EllipsisFlags & QTF_MidEllipsis) FromTail = !FromTail;
      }
      Try.ParagraphEnd = L.ParagraphEnd;
      L = std::move(Try);
    }
  }

  // --- Vertical placement ---
  const float Asc = FPx.Ascender, Desc = FPx.Descender;
  const float Advance = float((Asc + Desc + FPx.LineGap) * YSpacing);
  const size_t N = Lines.size();
  float RefTop = Asc;  // from the reference box's top to the first baseline
  if ((Flags & QTF_VCenterUpper) == QTF_VCenterUpper) RefTop = FPx.XHeight;
  else if (Flags & QTF_CapBox) RefTop = FPx.CapHeight;
  const bool Upper = (Flags & QTF_VCenterUpper) == QTF_VCenterUpper;
  const float RefBottom = Upper || (Flags & QTF_CapBox) ? 0 : Desc;  // capital and x boxes end on the baseline
  const float BoxH = RefTop + Advance * float(N - 1) + RefBottom;
  double Top = RT;
  if ((Flags & QTF_VCenter) || Upper) Top = (RT + RB - BoxH) / 2;
  else if (Flags & QTF_Bottom) Top = RB - BoxH;
  double FirstBaseline = std::floor(Top + RefTop + 0.5);

  // --- Horizontal placement ---
  const bool Justify = (Flags & QTF_Justify) == QTF_Justify;
  const double MaxSpacing = std::isfinite(Job.MaxXSpacing) ? Job.MaxXSpacing : 8.0;
  double CL = 1e300, CR = -1e300;
  for (size_t I = 0; I < N; ++I) {
    LLine& L = Lines[I];
    L.Baseline = float(FirstBaseline + std::floor(double(Advance) * double(I) + 0.5));
    double X = RL;
    if (Justify) {
      if (L.Chars.size() > 1 && L.Width < RectW && (!L.ParagraphEnd || N == 1)) {
        double Room = std::max(0.0, MaxSpacing - Spacing);
        L.Extra = float(std::min(Room, double(RectW - L.Width) / double(L.Chars.size() - 1)));
        L.Width += L.Extra * float(L.Chars.size() - 1);
      }
    } else if (Flags & QTF_HCenter) {
      X = (RL + RR - L.Width) / 2;
    } else if (Flags & QTF_Right) {
      X = RR - L.Width;
    }
    if ((Flags & QTF_KeepInside) && X < RL) X = RL;
    if (FInternal) X = std::floor(X + 0.5);
    L.X = float(X);
    CL = std::min(CL, X);
    CR = std::max(CR, X + L.Width);
  }
  if (N == 0 || CL > CR) CL = CR = RL;
  Job.CoveredLeft = CL;
  Job.CoveredRight = CR;
  Job.CoveredTop = FirstBaseline - Asc;
  Job.CoveredBottom = double(Lines.back().Baseline) + Desc;

  if (Flags & QTF_CaretQuery) {
    // The box of character Value (or the end of the text).
    double Left = Lines.empty() ? RL : Lines.back().X + Lines.back().Width, Right = Left;
    const LLine* At = Lines.empty() ? nullptr : &Lines.back();
    bool Found = false;
    for (const LLine& L : Lines) {
      double Pen = L.X;
      for (const LChar& C : L.Chars) {
        double Next = Pen + C.Advance + L.Extra;
        if (!Found && C.Source >= Job.Value) {
          Left = Pen, Right = Next - Spacing, At = &L, Found = true;
        }
        Pen = Next;
      }
      if (Found) break;
    }
    Job.CoveredLeft = Left;
    Job.CoveredRight = Right;
    if (At) {
      Job.CoveredTop = At->Baseline - Asc;
      Job.CoveredBottom = At->Baseline + Desc;
    }
  }

  // The placed glyphs, for drawing and the ink box.
  std::vector<LItem>& Items = FScratch->Items;
  size_t Most = 0, Placed = 0;
  for (const LLine& L : Lines) Most += L.Chars.size();
  Items.resize(Most);  // sized over the last job's items; cut to the count below
  LItem* const Item = Items.data();
  for (const LLine& L : Lines) {
    if (!(std::fabs(L.Baseline) < 1e7f)) continue;  // as far off as a pen past 1e7: never on a bitmap
    double Pen = L.X;
    const int32_t Base = int32_t(L.Baseline);
    for (const LChar& C : L.Chars) {
      const double GX = Pen;
      Pen += C.Advance + L.Extra;
      if (C.Code == ' ' || (C.Code == '\t' && !GlyphFont)) continue;
      if (!(std::fabs(GX) < 1e7)) continue;
      int32_t Ix = int32_t(GX);  // |GX| < 1e7: floor without a library call
      Ix -= double(Ix) > GX;
      int32_t Phase = int32_t((GX - Ix) * 4 + 0.5);
      if (FInternal) Phase = 0, Ix = int32_t(std::floor(GX + 0.5));
      if (Phase == 4) Phase = 0, ++Ix;
      Item[Placed++] = {C.Glyph, Ix, Phase, Base, 0};
    }
  }
  Items.resize(Placed);
}

bool FontStrike::DrawItems(TQFTextJob& Job, std::vector<LItem>& Items, uint32_t& Generation, bool Draw, bool Ink) {
  const uint32_t Flags = Job.Flags;
  double RL = Job.Left, RT = Job.Top, RR = Job.Right, RB = Job.Bottom;
  if (Flags & QTF_Snap) {
    RL = std::floor(RL + 0.5), RT = std::floor(RT + 0.5), RR = std::floor(RR + 0.5), RB = std::floor(RB + 0.5);
  }
  const float Asc = FPx.Ascender, Desc = FPx.Descender;

  // --- Drawing ---
  int32_t X0 = 0, Y0 = 0, X1 = Draw ? Job.ClipWidth : 0, Y1 = Draw ? Job.ClipHeight : 0;
  if (Flags & QTF_Clip) {
    X0 = std::max<int32_t>(X0, int32_t(std::max(-1e9, std::min(1e9, std::floor(RL + 0.5)))));
    Y0 = std::max<int32_t>(Y0, int32_t(std::max(-1e9, std::min(1e9, std::floor(RT + 0.5)))));
    X1 = std::min<int32_t>(X1, int32_t(std::max(-1e9, std::min(1e9, std::floor(RR + 0.5)))));
    Y1 = std::min<int32_t>(Y1, int32_t(std::max(-1e9, std::min(1e9, std::floor(RB + 0.5)))));
  }
  uint32_t Color = FGreyscale ? GreyOf(Job.Color) : Job.Color;
  uint32_t HaloColor = (FParams.Filter == QFF_Glow || FParams.Filter == QFF_OutGlow) ? Color : 0xFF000000u;
  // The opacity table serves the clipped and haloed glyphs only; it is filled on first need.
  uint8_t Lut[256];
  bool HaveLut = false;
  const intptr_t DstStride = Job.Stride;
  int32_t IL = INT32_MAX, IT = INT32_MAX, IR = INT32_MIN, IB = INT32_MIN;

  const FontGlyphKernel Kernel = FontPickGlyphKernel(Color, Job.Opacity);
  // Entries noted in the items stay valid while the glyph cache is not purged.
  if (Generation != FGeneration)
    for (LItem& It : Items) It.Entry = 0;
  Generation = FGeneration;
  uint32_t Reused = 0;  // cache hits through noted entries, counted once per job
  // Glyphs on baselines outside these rows cannot reach the clip (skipped unless the ink is wanted).
  const bool Cull = Draw && !Ink;
  const int64_t BaseMax = int64_t(Y1) + int32_t(Asc) + FPad * 2 + 4, BaseMin = int64_t(Y0) - int32_t(Desc) - FPad * 2 - 4;
  uint32_t* const Pixels = Job.Pixels;
  for (LItem& It : Items) {
    const int32_t Base = It.Base, Ix = It.Ix;
    if (Cull && (Base > BaseMax || Base < BaseMin)) continue;
    if (It.Entry) {  // noted in this generation: a purge clears every item's entry
      ++Reused;
    } else {
      const uint32_t Before = FGeneration;
      It.Entry = GlyphEntry(It.Glyph, It.Phase);
      if (FGeneration != Before) {  // the cache started again: every other noted entry is gone
        for (LItem& Other : Items) Other.Entry = 0;
        It.Entry = GlyphEntry(It.Glyph, It.Phase);
        Generation = FGeneration;
      }
    }
    FontGlyphBitmap& G = FEntries[size_t(It.Entry) - 1];
    if (Ink && G.InkRight > G.InkLeft) {
      IL = std::min(IL, Ix + G.InkLeft), IR = std::max(IR, Ix + G.InkRight);
      IT = std::min(IT, Base + G.InkTop), IB = std::max(IB, Base + G.InkBottom);
    }
    if (!Draw || !G.Width) continue;
    const int32_t Gx = Ix + G.Left, Gy = Base + G.Top;
    if (G.Spots && Gx >= X0 && Gx + G.Stride <= X1 && Gy >= Y0 && Gy + G.Height <= Y1) {
      // Wholly inside the clip, padding included (the usual case, tested first): the glyph's groups
      // in one pass, at their places for this stride (the same as last time, as a rule: one back
      // buffer).
      if (G.OffsetStride != DstStride) {
        FontGroupOffsets(G.Spots, G.Groups, DstStride, G.Offsets);
        G.OffsetStride = DstStride;
      }
      Kernel(Pixels + intptr_t(Gy) * DstStride + Gx, G.Offsets, G.Wide, G.Groups, Color, Job.Opacity);
      continue;
    }
    const int32_t SX0 = std::max(X0, Gx), SX1 = std::min(X1, Gx + G.Width);
    const int32_t SY0 = std::max(Y0, Gy), SY1 = std::min(Y1, Gy + G.Height);
    if (SX0 >= SX1 || SY0 >= SY1) continue;
    if (!HaveLut) FontOpacityLut(Lut, Job.Opacity), HaveLut = true;
    for (int32_t Y = SY0; Y < SY1; ++Y) {
      uint32_t* Row = Pixels + intptr_t(Y) * DstStride;
      const uint8_t* T = G.Text + size_t(Y - Gy) * size_t(G.Stride);
      if (G.Halo) {
        const uint8_t* H = G.Halo + size_t(Y - Gy) * size_t(G.Stride);
        for (int32_t X = SX0; X < SX1; ++X)
          if (uint32_t A = Lut[H[X - Gx]]) Row[X] = FontOver(Row[X], HaloColor, A);
      }
      BlendSpan(Row + SX0, T + (SX0 - Gx), SX1 - SX0, Color, Lut);
    }
  }
  if (Reused) Hits += Reused;
  if (Ink) {
    if (IR > IL) {
      Job.CoveredLeft = IL, Job.CoveredTop = IT, Job.CoveredRight = IR, Job.CoveredBottom = IB;
    } else {
      Job.CoveredLeft = Job.CoveredRight = RL;
      Job.CoveredTop = Job.CoveredBottom = RT;
    }
  }
  return true;
}
