#include "TrueType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// TrueType reading after the OpenType font format's table descriptions.
// Invariants: FGlyf, FLoca, FHmtx and the cmap/kern spans lie inside FImage;
// FNumGlyphs never exceeds what loca can describe; every per-glyph read
// checks its own bounds, so a damaged glyph reads as empty and the rest of
// the face still works.

namespace {

constexpr uint32_t Tag(char A, char B, char C, char D) {
  return uint32_t(uint8_t(A)) << 24 | uint32_t(uint8_t(B)) << 16 | uint32_t(uint8_t(C)) << 8 | uint8_t(D);
}

// Composite glyph flags.
constexpr uint16_t ArgsAreWords = 0x0001, ArgsAreXY = 0x0002, HaveScale = 0x0008, MoreComponents = 0x0020,
                   HaveXYScale = 0x0040, HaveTwoByTwo = 0x0080, ScaledOffset = 0x0800;

struct TableDir {
  FontSpan Head, Maxp, Hhea, Hmtx, Loca, Glyf, Cmap, Os2, Kern, Name, Cff;
};

bool ReadDirectory(FontSpan File, size_t Base, TableDir& Dir) {
  bool Bad = false;
  uint32_t Version = File.U32(Base, Bad);
  uint16_t Count = File.U16(Base + 4, Bad);
  if (Bad) return false;
  if (Version != 0x00010000 && Version != Tag('t', 'r', 'u', 'e') && Version != Tag('O', 'T', 'T', 'O'))
    return false;
  if (!File.Has(Base + 12, size_t(Count) * 16)) return false;
  for (uint16_t I = 0; I < Count; ++I) {
    size_t R = Base + 12 + size_t(I) * 16;
    uint32_t T = File.U32(R, Bad), Offset = File.U32(R + 8, Bad), Length = File.U32(R + 12, Bad);
    FontSpan S = File.Sub(Offset, Length);
    if (Bad) return false;
    if (!S.Data() && Length) continue;  // a table past the end is as good as missing
    switch (T) {
      case Tag('h', 'e', 'a', 'd'): Dir.Head = S; break;
      case Tag('m', 'a', 'x', 'p'): Dir.Maxp = S; break;
      case Tag('h', 'h', 'e', 'a'): Dir.Hhea = S; break;
      case Tag('h', 'm', 't', 'x'): Dir.Hmtx = S; break;
      case Tag('l', 'o', 'c', 'a'): Dir.Loca = S; break;
      case Tag('g', 'l', 'y', 'f'): Dir.Glyf = S; break;
      case Tag('c', 'm', 'a', 'p'): Dir.Cmap = S; break;
      case Tag('O', 'S', '/', '2'): Dir.Os2 = S; break;
      case Tag('k', 'e', 'r', 'n'): Dir.Kern = S; break;
      case Tag('n', 'a', 'm', 'e'): Dir.Name = S; break;
      case Tag('C', 'F', 'F', ' '): Dir.Cff = S; break;
      default: break;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TrueTypeFace> TrueTypeFace::Load(std::vector<uint8_t> Image) {
  std::unique_ptr<TrueTypeFace> Face(new TrueTypeFace());
  Face->FImage = std::move(Image);
  Face->FFile = FontSpan(Face->FImage.data(), Face->FImage.size());
  if (!Face->Parse()) return nullptr;
  return Face;
}

bool TrueTypeFace::Parse() {
  bool Bad = false;
  size_t Base = 0;
  if (FFile.U32(0, Bad) == Tag('t', 't', 'c', 'f')) {
    uint32_t Faces = FFile.U32(8, Bad);
    if (Bad || Faces == 0) return false;
    Base = FFile.U32(12, Bad);
    if (Bad) return false;
  }
  TableDir Dir;
  if (!ReadDirectory(FFile, Base, Dir)) return false;
  // Outlines from glyf and loca, or else from a CFF table.
  const bool Quadratic = Dir.Loca.Data() && Dir.Glyf.Data();
  if (!Dir.Head.Data() || !Dir.Maxp.Data() || !Dir.Hhea.Data() || !Dir.Hmtx.Data() || !Dir.Cmap.Data() ||
      (!Quadratic && !Dir.Cff.Data()))
    return false;

  // head: unitsPerEm at 18, indexToLocFormat at 50.
  int32_t Upem = Dir.Head.U16(18, Bad);
  int16_t LocFormat = Dir.Head.S16(50, Bad);
  if (Bad || Upem < 16 || Upem > 16384 || (LocFormat != 0 && LocFormat != 1)) return false;
  FLongLoca = LocFormat == 1;
  FMetrics.UnitsPerEm = Upem;

  // maxp: numGlyphs at 4; loca must describe numGlyphs + 1 offsets.
  FNumGlyphs = Dir.Maxp.U16(4, Bad);
  if (Bad || FNumGlyphs == 0) return false;
  if (Quadratic) {
    size_t LocaEntry = FLongLoca ? 4 : 2;
    size_t LocaCount = Dir.Loca.Size() / LocaEntry;
    if (LocaCount < 2) return false;
    if (LocaCount - 1 < FNumGlyphs) FNumGlyphs = uint32_t(LocaCount - 1);
    FLoca = Dir.Loca;
    FGlyf = Dir.Glyf;
  } else {
    FCff = CffOutlines::Load(Dir.Cff, Upem);
    if (!FCff) return false;
    FNumGlyphs = std::min(FNumGlyphs, FCff->GlyphCount());
  }

  // hhea and hmtx: at least one long metric, and all of them inside hmtx.
  FMetrics.Ascender = Dir.Hhea.S16(4, Bad);
  FMetrics.Descender = Dir.Hhea.S16(6, Bad);
  FMetrics.LineGap = Dir.Hhea.S16(8, Bad);
  FMetrics.MaxAdvance = Dir.Hhea.U16(10, Bad);
  FNumHMetrics = Dir.Hhea.U16(34, Bad);
  if (Bad || FNumHMetrics == 0) return false;
  FNumHMetrics = std::min<uint32_t>(FNumHMetrics, uint32_t(Dir.Hmtx.Size() / 4));
  if (FNumHMetrics == 0) return false;
  FHmtx = Dir.Hmtx;

  // OS/2: typographic values when hhea has none, x-height and cap height from version 2.
  FMetrics.XHeight = 0;
  FMetrics.CapHeight = 0;
  if (Dir.Os2.Data()) {
    bool B2 = false;
    uint16_t Version = Dir.Os2.U16(0, B2);
    int16_t TypoAsc = Dir.Os2.S16(68, B2), TypoDesc = Dir.Os2.S16(70, B2), TypoGap = Dir.Os2.S16(72, B2);
    if (!B2 && FMetrics.Ascender == 0 && FMetrics.Descender == 0) {
      FMetrics.Ascender = TypoAsc;
      FMetrics.Descender = TypoDesc;
      FMetrics.LineGap = TypoGap;
    }
    if (Version >= 2) {
      bool B3 = false;
      int16_t XH = Dir.Os2.S16(86, B3), CH = Dir.Os2.S16(88, B3);
      if (!B3) {
        FMetrics.XHeight = XH > 0 ? XH : 0;
        FMetrics.CapHeight = CH > 0 ? CH : 0;
      }
    }
  }
  if (FMetrics.Ascender <= FMetrics.Descender) {
    FMetrics.Ascender = Upem * 8 / 10;
    FMetrics.Descender = -Upem / 5;
  }

  if (!ParseCmap(Dir.Cmap)) return false;
  if (Dir.Kern.Data()) ParseKern(Dir.Kern);
  if (Dir.Name.Data()) ParseName(Dir.Name);

  // Without OS/2 v2 values the outlines of "x" and "H" tell.
  FontOutline O;
  if (FMetrics.XHeight == 0) {
    FMetrics.XHeight = Upem / 2;
    if (uint32_t G = GlyphIndex('x'); G && Outline(G, O) && O.YMax > 0) FMetrics.XHeight = O.YMax;
  }
  if (FMetrics.CapHeight == 0) {
    FMetrics.CapHeight = Upem * 7 / 10;
    if (uint32_t G = GlyphIndex('H'); G && Outline(G, O) && O.YMax > 0) FMetrics.CapHeight = O.YMax;
  }
  return true;
}

bool TrueTypeFace::ParseCmap(FontSpan Cmap) {
  bool Bad = false;
  uint16_t Count = Cmap.U16(2, Bad);
  if (Bad || !Cmap.Has(4, size_t(Count) * 8)) return false;
  // Best subtable: full Unicode (format 12) first, then BMP (format 4), then symbol.
  int BestRank = 0;
  for (uint16_t I = 0; I < Count; ++I) {
    size_t R = 4 + size_t(I) * 8;
    uint16_t Platform = Cmap.U16(R, Bad), Encoding = Cmap.U16(R + 2, Bad);
    uint32_t Offset = Cmap.U32(R + 4, Bad);
    uint16_t Format = Cmap.U16(Offset, Bad);
    if (Bad) return false;
    bool Unicode = Platform == 0 || (Platform == 3 && (Encoding == 1 || Encoding == 10));
    bool Symbol = Platform == 3 && Encoding == 0;
    int Rank = 0;
    FontSpan Sub;
    if (Format == 12 && (Unicode || Symbol)) {
      bool B = false;
      uint32_t Length = Cmap.U32(Offset + 4, B);
      Sub = Cmap.Sub(Offset, Length);
      Rank = Symbol ? 2 : 4;
    } else if (Format == 4 && (Unicode || Symbol)) {
      bool B = false;
      uint16_t Length = Cmap.U16(Offset + 2, B);
      Sub = Cmap.Sub(Offset, Length);
      // Some fonts state a short length; the subtable may run to the end of cmap.
      if (!Sub.Data() || Sub.Size() < 16) Sub = Cmap.Sub(Offset, Cmap.Size() - std::min<size_t>(Offset, Cmap.Size()));
      Rank = Symbol ? 1 : 3;
    }
    if (!Sub.Data() || Sub.Size() < 16 || Rank <= BestRank) continue;
    if (Format == 12) {
      bool B = false;
      uint32_t Groups = Sub.U32(12, B);
      if (B || Groups > (Sub.Size() - 16) / 12) continue;
    } else {
      bool B = false;
      uint16_t SegX2 = Sub.U16(6, B);
      if (B || SegX2 == 0 || (SegX2 & 1) || !Sub.Has(14, size_t(SegX2) * 4 + 2)) continue;
    }
    BestRank = Rank;
    FCmapSub = Sub;
    FCmapFormat = Format;
    FSymbol = Symbol;
  }
  return BestRank > 0;
}

uint32_t TrueTypeFace::Format4(uint32_t Code) const {
  if (Code > 0xFFFF) return 0;
  bool Bad = false;
  const FontSpan& S = FCmapSub;
  size_t SegCount = S.U16(6, Bad) / 2;
  size_t Ends = 14, Starts = Ends + SegCount * 2 + 2, Deltas = Starts + SegCount * 2,
         Ranges = Deltas + SegCount * 2;
  // Binary search on the end codes (sorted by the format's rule; a broken order just misses).
  size_t Lo = 0, Hi = SegCount;
  while (Lo < Hi) {
    size_t Mid = (Lo + Hi) / 2;
    if (S.U16(Ends + Mid * 2, Bad) < Code) Lo = Mid + 1;
    else Hi = Mid;
  }
  if (Lo >= SegCount || Bad) return 0;
  uint16_t Start = S.U16(Starts + Lo * 2, Bad);
  if (Bad || Code < Start) return 0;
  uint16_t Delta = S.U16(Deltas + Lo * 2, Bad);
  uint16_t RangeOffset = S.U16(Ranges + Lo * 2, Bad);
  if (Bad) return 0;
  uint32_t G;
  if (RangeOffset == 0) {
    G = (Code + Delta) & 0xFFFF;
  } else {
    size_t At = Ranges + Lo * 2 + RangeOffset + (Code - Start) * 2;
    G = S.U16(At, Bad);
    if (Bad || G == 0) return 0;
    G = (G + Delta) & 0xFFFF;
  }
  return G < FNumGlyphs ? G : 0;
}

uint32_t TrueTypeFace::Format12(uint32_t Code) const {
  bool Bad = false;
  const FontSpan& S = FCmapSub;
  uint32_t Groups = S.U32(12, Bad);
  size_t Lo = 0, Hi = Groups;
  while (Lo < Hi && !Bad) {
    size_t Mid = (Lo + Hi) / 2;
    size_t R = 16 + Mid * 12;
    uint32_t First = S.U32(R, Bad), Last = S.U32(R + 4, Bad);
    if (Code < First) Hi = Mid;
    else if (Code > Last) Lo = Mid + 1;
    else {
      uint32_t G = S.U32(R + 8, Bad) + (Code - First);
      return !Bad && G < FNumGlyphs ? G : 0;
    }
  }
  return 0;
}

uint32_t TrueTypeFace::GlyphIndex(uint32_t Code) const {
  uint32_t G = FCmapFormat == 12 ? Format12(Code) : Format4(Code);
  if (!G && FSymbol && Code < 0x100) G = FCmapFormat == 12 ? Format12(0xF000 + Code) : Format4(0xF000 + Code);
  return G;
}

int32_t TrueTypeFace::Advance(uint32_t Glyph) const {
  bool Bad = false;
  uint32_t I = std::min(Glyph, FNumHMetrics - 1);
  return FHmtx.U16(size_t(I) * 4, Bad);
}

int32_t TrueTypeFace::LeftSideBearing(uint32_t Glyph) const {
  bool Bad = false;
  if (Glyph < FNumHMetrics) return FHmtx.S16(size_t(Glyph) * 4 + 2, Bad);
  size_t At = size_t(FNumHMetrics) * 4 + size_t(Glyph - FNumHMetrics) * 2;
  int16_t V = FHmtx.S16(At, Bad);
  return Bad ? 0 : V;
}

void TrueTypeFace::ParseKern(FontSpan Kern) {
  bool Bad = false;
  uint16_t Version = Kern.U16(0, Bad), Tables = Kern.U16(2, Bad);
  if (Bad || Version != 0) return;
  size_t At = 4;
  for (uint16_t I = 0; I < Tables; ++I) {
    uint16_t Length = Kern.U16(At + 2, Bad), Coverage = Kern.U16(At + 4, Bad);
    if (Bad || Length < 14) return;
    // Format 0, horizontal, not cross-stream, not minimum values.
    if ((Coverage >> 8) == 0 && (Coverage & 0x07) == 0x01) {
      uint16_t Pairs = Kern.U16(At + 6, Bad);
      // The pair count is trusted only as far as the bytes go (the length field overflows in big fonts).
      FontSpan P = Kern.Sub(At + 14, std::min<size_t>(size_t(Pairs) * 6, Kern.Size() - std::min(Kern.Size(), At + 14)));
      if (!Bad && P.Data()) {
        FKernPairs = P;
        FKernCount = uint32_t(P.Size() / 6);
        // Where each left glyph's pairs start; pairs out of order leave the table unused.
        FKernStart.assign(size_t(FNumGlyphs) + 1, 0);
        uint32_t Previous = 0;
        for (uint32_t I = 0; I < FKernCount; ++I) {
          uint32_t K = FKernPairs.U32(size_t(I) * 6, Bad);
          if ((I && K <= Previous) || (K >> 16) >= FNumGlyphs) {
            FKernCount = 0;
            FKernStart.clear();
            return;
          }
          Previous = K;
          FKernStart[(K >> 16) + 1] = I + 1;
        }
        for (size_t G = 1; G < FKernStart.size(); ++G) FKernStart[G] = std::max(FKernStart[G], FKernStart[G - 1]);
      }
      return;
    }
    At += Length;
  }
}

int32_t TrueTypeFace::Kerning(uint32_t Left, uint32_t Right) const {
  if (!FKernCount || Left >= FNumGlyphs) return 0;
  uint32_t Key = Left << 16 | Right;
  bool Bad = false;
  size_t Lo = FKernStart[Left], Hi = FKernStart[size_t(Left) + 1];
  while (Lo < Hi) {
    size_t Mid = (Lo + Hi) / 2;
    uint32_t K = FKernPairs.U32(Mid * 6, Bad);
    if (K < Key) Lo = Mid + 1;
    else if (K > Key) Hi = Mid;
    else return FKernPairs.S16(Mid * 6 + 4, Bad);
  }
  return 0;
}

void TrueTypeFace::ParseName(FontSpan Name) {
  bool Bad = false;
  uint16_t Count = Name.U16(2, Bad), StringsAt = Name.U16(4, Bad);
  if (Bad) return;
  for (uint16_t I = 0; I < Count; ++I) {
    size_t R = 6 + size_t(I) * 12;
    uint16_t Platform = Name.U16(R, Bad), NameId = Name.U16(R + 6, Bad), Length = Name.U16(R + 8, Bad),
             Offset = Name.U16(R + 10, Bad);
    if (Bad) return;
    if (NameId != 1 || !(Platform == 3 || Platform == 0)) continue;
    FontSpan S = Name.Sub(size_t(StringsAt) + Offset, Length);
    if (!S.Data() || Length == 0) continue;
    std::u16string Family;
    for (size_t J = 0; J + 1 < S.Size(); J += 2) Family.push_back(char16_t(S.U16(J, Bad)));
    FFamily = Family;
    return;
  }
}

bool TrueTypeFace::GlyphSpan(uint32_t Glyph, FontSpan& Out) const {
  if (Glyph >= FNumGlyphs) return false;
  // Both offsets checked as one range, then read straight from the bytes.
  const size_t Width = FLongLoca ? 4 : 2, At = size_t(Glyph) * Width;
  if (!FLoca.Has(At, 2 * Width)) return false;
  const uint8_t* L = FLoca.Data() + At;
  size_t Start, End;
  if (FLongLoca) {
    Start = size_t(uint32_t(L[0]) << 24 | uint32_t(L[1]) << 16 | uint32_t(L[2]) << 8 | L[3]);
    End = size_t(uint32_t(L[4]) << 24 | uint32_t(L[5]) << 16 | uint32_t(L[6]) << 8 | L[7]);
  } else {
    Start = size_t(L[0] << 8 | L[1]) * 2;
    End = size_t(L[2] << 8 | L[3]) * 2;
  }
  if (End < Start || End > FGlyf.Size()) return false;
  Out = FontSpan(FGlyf.Data() + Start, End - Start);
  return true;
}

bool TrueTypeFace::Outline(uint32_t Glyph, FontOutline& Out) const {
  // PostScript outlines sit where their charstrings put them.
  if (FCff) return Glyph < FNumGlyphs ? FCff->Outline(Glyph, Out) : (Out.Clear(), false);
  Out.Clear();
  FontSpan G;
  if (!GlyphSpan(Glyph, G)) return false;
  if (G.Size() >= 10) {
    bool Bad = false;
    Out.XMin = G.S16(2, Bad);
    Out.YMin = G.S16(4, Bad);
    Out.XMax = G.S16(6, Bad);
    Out.YMax = G.S16(8, Bad);
  }
  if (!AppendGlyph(Glyph, 0, Out)) {
    Out.Clear();
    return false;
  }
  // The horizontal origin is where hmtx puts it: xMin sits at the left side bearing.
  if (int32_t Shift = LeftSideBearing(Glyph) - Out.XMin; Shift && !Out.Points.empty()) {
    for (FontPoint& P : Out.Points) P.X += float(Shift);
    Out.XMin += Shift;
    Out.XMax += Shift;
  }
  return true;
}

namespace {
template <bool Placed>
bool DecodeSimple(FontSpan G, int16_t Contours, FontOutline& Out, const FontPlacement* Place, float* Box);
}  // namespace

bool TrueTypeFace::OutlinePlaced(uint32_t Glyph, const FontPlacement& P, FontOutline& Out, float* Box) const {
  FontSpan G;
  bool Bad = false;
  if (FCff || !GlyphSpan(Glyph, G) || G.Size() < 10 || G.S16(0, Bad) <= 0)
    return FontFace::OutlinePlaced(Glyph, P, Out, Box);
  Out.XMin = G.S16(2, Bad);
  Out.YMin = G.S16(4, Bad);
  Out.XMax = G.S16(6, Bad);
  Out.YMax = G.S16(8, Bad);
  // The horizontal origin is where hmtx puts it: xMin sits at the left side bearing (as in Outline).
  const int32_t Lsb = LeftSideBearing(Glyph) - Out.XMin;
  Out.XMin += Lsb, Out.XMax += Lsb;
  FontPlacement Q = P;
  Q.Shift += float(Lsb) * P.Sx;
  if (!DecodeSimple<true>(G, G.S16(0, Bad), Out, &Q, Box)) {
    Out.Clear();
    return false;
  }
  return std::isfinite(Box[0]) && std::isfinite(Box[1]) && std::isfinite(Box[2]) && std::isfinite(Box[3]);
}

bool TrueTypeFace::AppendGlyph(uint32_t Glyph, int Depth, FontOutline& Out) const {
  if (Depth > MaxDepth) return false;
  FontSpan G;
  if (!GlyphSpan(Glyph, G)) return false;
  if (G.Size() == 0) return true;  // an empty glyph (space)
  bool Bad = false;
  int16_t Contours = G.S16(0, Bad);
  if (Bad || G.Size() < 10) return false;
  if (Contours >= 0) return AppendSimple(G, Contours, Out);
  return AppendComposite(G, Depth, Out);
}

namespace {
// The coordinate bytes a point's flags announce (the flag's bits 0x02/0x10 for x, 0x04/0x20 for y):
// short vectors take one byte, same-as-previous none, the rest two; x in the low 32 bits, y above.
constexpr uint64_t CoordinateBytes(uint32_t F) {
  return uint64_t((F & 0x02) ? 1 : (F & 0x10) ? 0 : 2) | uint64_t((F & 0x04) ? 1 : (F & 0x20) ? 0 : 2) << 32;
}
struct CoordinateTable {
  uint64_t V[0x37] = {};
  constexpr CoordinateTable() {
    for (uint32_t F = 0; F < 0x37; ++F) V[F] = CoordinateBytes(F);
  }
  constexpr uint64_t operator[](uint32_t F) const { return V[F]; }
};
constexpr CoordinateTable kCoordinateBytes;
}  // namespace

namespace {
// A simple glyph's contours appended to Out, or with Placed, its points placed by Place into
// Out (as the only glyph) with their box in Box: one body, built for each use, so that the
// engine's path carries no test of which it is.
template <bool Placed>
bool DecodeSimple(FontSpan G, int16_t Contours, FontOutline& Out, const FontPlacement* Place, float* Box) {
  bool Bad = false;
  size_t At = 10;
  if (Contours == 0) return true;
  if (!G.Has(At, size_t(Contours) * 2 + 2)) return false;
  // Placed outlines are a single simple glyph: its points replace what Out held (sized over it,
  // which spares setting them to zero first).
  const size_t Base = Placed ? 0 : Out.Points.size();
  // The ends go to ContourEnds as they are checked (their bytes are known to be there); on a
  // refusal the caller clears the whole outline. A placed outline's ends are sized over the last
  // glyph's (no clearing, and only the growth set to zero).
  const size_t ContourBase = Placed ? 0 : Out.ContourEnds.size();
  Out.ContourEnds.resize(ContourBase + size_t(Contours));
  uint16_t* const Ends = Out.ContourEnds.data() + ContourBase;
  const uint8_t* const EndBytes = G.Data() + At;
  int32_t Previous = -1;
  for (int16_t C = 0; C < Contours; ++C) {
    const int32_t End = EndBytes[2 * C] << 8 | EndBytes[2 * C + 1];
    if (End <= Previous) return false;  // ends must increase (empty contours are malformed)
    Previous = End;
    Ends[C] = uint16_t(Base + size_t(End));  // within 16 bits once the count below is checked
  }
  size_t Count = size_t(Previous) + 1;
  if (Base + Count > TrueTypeFace::MaxPoints) return false;
  At += size_t(Contours) * 2;
  uint16_t InstructionLength = G.U16(At, Bad);
  At += 2 + InstructionLength;
  // Each point needs at least one flag byte: a count the glyph cannot hold is refused before sizing.
  if (Bad || !G.Has(At, 0) || G.Size() - At < Count / 256 + 1) return false;

  // The flags go straight into OnCurve (cut to their on-curve bit at the end); their sizes tell how
  // many coordinate bytes follow, checked once, so the coordinates are read without a check each.
  if (!Placed) {
    Out.Points.resize(Base + Count);
    Out.OnCurve.resize(Base + Count);
  } else if (Out.Points.size() < Count || Out.OnCurve.size() < Count + 15) {
    // Placed outlines keep their buffers' length (see Count()): grown, and geometrically, only
    // for a glyph larger than any before, instead of sized (and the growth zeroed) for each.
    // OnCurve has 15 bytes more, for the whole vectors of the flags' last pass.
    const size_t Grown = std::min(TrueTypeFace::MaxPoints, std::max({Count, size_t(64), 2 * Out.Points.size()}));
    Out.Points.resize(Grown);
    Out.OnCurve.resize(Grown + 15);
  }
  uint8_t* Flags = Out.OnCurve.data() + Base;
  const uint8_t* P = G.Data() + At;
  const uint8_t* const End = G.Data() + G.Size();
  uint64_t Sizes = 0;  // x bytes in the low half, y bytes in the high one
  // Count flags take at most 2 Count bytes (a repeated flag is two bytes for one flag at least):
  // with that many left, as usual (the coordinates follow), no read needs its own check.
  const bool Roomy = size_t(End - P) / 2 >= Count;
  // By a moving pointer and an end (fewer values live across the loop, none of them in memory).
  uint8_t* Flag = Flags;
  uint8_t* const FlagsEnd = Flags + Count;
  while (Flag != FlagsEnd) {
    if (!Roomy && P >= End) return false;
    const uint8_t F = *P++;
    if (!(F & 0x08)) {  // the usual case
      Sizes += kCoordinateBytes[F & 0x36];
      *Flag++ = F;
      continue;
    }
    if (!Roomy && P >= End) return false;
    const size_t Run = size_t(*P++) + 1, Left = size_t(FlagsEnd - Flag);
    if (Run > Left) return false;
    Sizes += Run * kCoordinateBytes[F & 0x36];
    if (Run <= 8 && Left >= 8) {
      // A short run as one 8-byte store, without a library call; the bytes past it are the next
      // flags' places, written over as they are read.
      const uint64_t Eight = uint64_t(F) * 0x0101010101010101ull;
      std::memcpy(Flag, &Eight, 8);
    } else {
      std::memset(Flag, F, Run);
    }
    Flag += Run;
  }
  const size_t XBytes = size_t(Sizes & 0xFFFFFFFFu), YBytes = size_t(Sizes >> 32);
  if (size_t(End - P) < XBytes + YBytes) return false;
  FontPoint* Pt = Out.Points.data() + Base;
  const uint8_t* XP = P;
  const uint8_t* YP = P + XBytes;
  int32_t X = 0, Y = 0;
  for (size_t I = 0; I < Count; ++I) {
    const uint8_t F = Flags[I];
    if (F & 0x02) {
      const int32_t D = *XP++;
      X += (F & 0x10) ? D : -D;
    } else if (!(F & 0x10)) {
      X += int16_t(uint16_t(XP[0] << 8 | XP[1]));
      XP += 2;
    }
    if (F & 0x04) {
      const int32_t D = *YP++;
      Y += (F & 0x20) ? D : -D;
    } else if (!(F & 0x20)) {
      Y += int16_t(uint16_t(YP[0] << 8 | YP[1]));
      YP += 2;
    }
    // The integers for now, in the points' place; they become floats in one vector pass below.
    const int32_t XY[2] = {X, Y};
    std::memcpy(&Pt[I], XY, sizeof XY);
  }
  // The flags cut to their on-curve bit, whole vectors at a time (a placed outline's buffer has the
  // room for the last one past its points).
  {
    size_t I = 0;
#if defined(__SSE2__)
    const size_t Whole = Placed ? Count : Count & ~size_t(15);
    for (; I < Whole; I += 16) {
      __m128i* V = reinterpret_cast<__m128i*>(Flags + I);
      _mm_storeu_si128(V, _mm_and_si128(_mm_loadu_si128(V), _mm_set1_epi8(1)));
    }
#endif
    for (; I < Count; ++I) Flags[I] &= 1;
  }
  // As floats, two points per vector (x0 y0 x1 y1): the decoding loop above stays free of floating
  // point, whose scalar conversions would chain through it.
  auto AsFloats = [&](size_t I) {
    int32_t XY[2];
    std::memcpy(XY, &Pt[I], sizeof XY);
    return FontPoint{float(XY[0]), float(XY[1])};
  };
  if (!Placed) {
    size_t I = 0;
#if defined(__SSE2__)
    float* F = reinterpret_cast<float*>(Pt);
    for (; I + 2 <= Count; I += 2)
      _mm_storeu_ps(F + 2 * I, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(F + 2 * I))));
#endif
    for (; I < Count; ++I) Pt[I] = AsFloats(I);
  } else {
    // Placed in the same pass, over the points just written (still in the cache).
    float X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
    const FontPlacement M = *Place;
    size_t I = 0;
#if defined(__SSE2__)
    // The same operations in the same order as Map.
    const __m128 Scale = _mm_setr_ps(M.Sx, M.Sy, M.Sx, M.Sy), KeepX = _mm_setr_ps(1, 0, 1, 0);
    const __m128 Slant = _mm_setr_ps(M.Slant, -1, M.Slant, -1), Shift = _mm_setr_ps(M.Shift, 0, M.Shift, 0);
    __m128 Lo = _mm_set1_ps(INFINITY), Hi = _mm_set1_ps(-INFINITY);
    // Two points a step, by a moving pointer to the end of the pairs.
    float* F = reinterpret_cast<float*>(Pt);
    float* const Pairs = F + 2 * (Count & ~size_t(1));
    I = Count & ~size_t(1);
    if (M.Slant == 0) {
      // Upright: Slant y Sy is a zero, and adding it to Shift leaves Shift; -(y Sy) is y (-Sy). The
      // same values with half the operations (a zero's sign aside).
      const __m128 Upright = _mm_setr_ps(M.Sx, -M.Sy, M.Sx, -M.Sy);
      for (; F != Pairs; F += 4) {
        const __m128 U = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(F)));
        const __m128 Q = _mm_add_ps(_mm_mul_ps(U, Upright), Shift);
        _mm_storeu_ps(F, Q);
        Lo = _mm_min_ps(Lo, Q), Hi = _mm_max_ps(Hi, Q);
      }
    }
    for (; F != Pairs; F += 4) {
      const __m128 U = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(F)));
      const __m128 T = _mm_mul_ps(U, Scale);                                   // x Sx, y Sy
      const __m128 S = _mm_shuffle_ps(T, T, _MM_SHUFFLE(3, 3, 1, 1));          // y Sy in both lanes
      const __m128 A = _mm_add_ps(_mm_mul_ps(S, Slant), Shift);               // Slant y Sy + Shift, -y Sy
      const __m128 Q = _mm_add_ps(A, _mm_mul_ps(T, KeepX));
      _mm_storeu_ps(F, Q);
      Lo = _mm_min_ps(Lo, Q), Hi = _mm_max_ps(Hi, Q);
    }
    Lo = _mm_min_ps(Lo, _mm_movehl_ps(Lo, Lo)), Hi = _mm_max_ps(Hi, _mm_movehl_ps(Hi, Hi));
    alignas(16) float L[4], H[4];
    _mm_store_ps(L, Lo), _mm_store_ps(H, Hi);
    X0 = L[0], Y0 = L[1], X1 = H[0], Y1 = H[1];
#endif
    for (; I < Count; ++I) {
      const FontPoint U = AsFloats(I);
      const FontPoint Q = M.Map(U.X, U.Y);
      Pt[I] = Q;
      X0 = std::min(X0, Q.X), X1 = std::max(X1, Q.X), Y0 = std::min(Y0, Q.Y), Y1 = std::max(Y1, Q.Y);
    }
    Box[0] = X0, Box[1] = Y0, Box[2] = X1, Box[3] = Y1;
  }
  return true;
}
}  // namespace

bool TrueTypeFace::AppendSimple(FontSpan G, int16_t Contours, FontOutline& Out) const {
  return DecodeSimple<false>(G, Contours, Out, nullptr, nullptr);
}

bool TrueTypeFace::AppendComposite(FontSpan G, int Depth, FontOutline& Out) const {
  bool Bad = false;
  size_t At = 10;
  for (;;) {
    uint16_t Flags = G.U16(At, Bad), Child = G.U16(At + 2, Bad);
    At += 4;
    int32_t Arg1, Arg2;
    if (Flags & ArgsAreWords) {
      Arg1 = (Flags & ArgsAreXY) ? G.S16(At, Bad) : G.U16(At, Bad);
      Arg2 = (Flags & ArgsAreXY) ? G.S16(At + 2, Bad) : G.U16(At + 2, Bad);
      At += 4;
    } else {
      Arg1 = (Flags & ArgsAreXY) ? int8_t(G.U8(At, Bad)) : G.U8(At, Bad);
      Arg2 = (Flags & ArgsAreXY) ? int8_t(G.U8(At + 1, Bad)) : G.U8(At + 1, Bad);
      At += 2;
    }
    float A = 1, B = 0, C = 0, D = 1;
    auto F2Dot14 = [&](size_t O) { return float(G.S16(O, Bad)) / 16384.0f; };
    if (Flags & HaveScale) {
      A = D = F2Dot14(At);
      At += 2;
    } else if (Flags & HaveXYScale) {
      A = F2Dot14(At);
      D = F2Dot14(At + 2);
      At += 4;
    } else if (Flags & HaveTwoByTwo) {
      A = F2Dot14(At);
      B = F2Dot14(At + 2);
      C = F2Dot14(At + 4);
      D = F2Dot14(At + 6);
      At += 8;
    }
    if (Bad) return false;

    size_t First = Out.Points.size();
    if (!AppendGlyph(Child, Depth + 1, Out)) return false;
    if (Out.Points.size() > MaxPoints) return false;
    size_t Last = Out.Points.size();
    for (size_t I = First; I < Last; ++I) {
      FontPoint P = Out.Points[I];
      Out.Points[I] = {P.X * A + P.Y * C, P.X * B + P.Y * D};
    }
    float Dx, Dy;
    if (Flags & ArgsAreXY) {
      Dx = float(Arg1);
      Dy = float(Arg2);
      if ((Flags & ScaledOffset) && (Flags & (HaveScale | HaveXYScale | HaveTwoByTwo))) {
        Dx = float(Arg1) * A + float(Arg2) * C;
        Dy = float(Arg1) * B + float(Arg2) * D;
      }
    } else {
      // Point matching: a point of the glyph so far meets a point of the component.
      size_t Parent = size_t(Arg1), Own = First + size_t(Arg2);
      if (Parent >= First || Own >= Last) return false;
      Dx = Out.Points[Parent].X - Out.Points[Own].X;
      Dy = Out.Points[Parent].Y - Out.Points[Own].Y;
    }
    for (size_t I = First; I < Last; ++I) {
      Out.Points[I].X += Dx;
      Out.Points[I].Y += Dy;
    }
    if (!(Flags & MoreComponents)) break;
  }
  return true;
}
