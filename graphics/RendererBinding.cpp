#include "graphics/RendererBinding.h"

#include <unordered_map>

#include "graphics/DIBmp.h"
#include "util/ScaleMath.h"

// What each bitmap's renderer was last told, so that a call only passes on
// what changed: a fresh attachment costs the renderer nothing much, but the
// transform must survive between calls unless the origin moved.

TAggCreateInstance BoundRendererFactory();  // RendererBinding_win.cpp on Windows

#if !defined(_WIN32)
// The portable build links the renderer's core.
TAggCreateInstance BoundRendererFactory() { return &AggCreateInstance; }
#endif

namespace {

struct TRendererSlot {
  TAggRenderer* Instance = nullptr;
  // The attached memory; Bits null when detached.
  uint8_t* Bits = nullptr;
  int32_t Width = 0, Height = 0, Stride = 0;
  TRect Clip;
  int32_t OriginX = 0, OriginY = 0;
};

// Never destroyed: bitmaps with static storage may be destroyed after any
// other static object, and each asks here for its renderer.
std::unordered_map<const TDIB*, TRendererSlot>& Slots() {
  static auto* slots = new std::unordered_map<const TDIB*, TRendererSlot>();
  return *slots;
}

bool FactoryReplaced = false;
TAggCreateInstance ReplacementFactory = nullptr;

int32_t SaturatedAdd(int32_t A, int32_t B) {
  int64_t s = int64_t(A) + B;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
}

void TellClip(const TRenderer& R, const TRect& Clip, int32_t OX, int32_t OY) {
  R.SetClipBox(SaturatedAdd(Clip.Left, OX), SaturatedAdd(Clip.Top, OY), SaturatedAdd(Clip.Right, OX),
               SaturatedAdd(Clip.Bottom, OY));
}

void TellOrigin(const TRenderer& R, int32_t OX, int32_t OY) {
  R.ResetTransform();
  R.Translate(OX, OY);
}

}  // namespace

TAggCreateInstance RendererFactory() { return FactoryReplaced ? ReplacementFactory : BoundRendererFactory(); }

void ReplaceRendererFactory(TAggCreateInstance Factory) {
  FactoryReplaced = true;
  ReplacementFactory = Factory;
}

void RestoreRendererFactory() {
  FactoryReplaced = false;
  ReplacementFactory = nullptr;
}

double RendererResolutionScale(int32_t TruePPI) {
  const double twoThirds = double(TruePPI) * 2.0 / 3.0;
  return twoThirds > 96.0 ? 192.0 / twoThirds : 0.0;
}

TRenderer DIBRenderer(TDIB& Bitmap) {
  auto& slots = Slots();
  auto it = slots.find(&Bitmap);
  bool fresh = false;
  if (it == slots.end()) {
    TAggCreateInstance factory = RendererFactory();
    TAggRenderer* instance = factory ? factory() : nullptr;
    if (!instance) return TRenderer();
    TRenderer r(instance);
    if (MainMetrics) {
      double s = RendererResolutionScale(MainMetrics->TruePPI);
      if (s > 0) r.SetResolutionScale(s);
    }
    TRendererSlot slot;
    slot.Instance = instance;
    it = slots.emplace(&Bitmap, slot).first;
    fresh = true;
  }
  TRendererSlot& slot = it->second;
  TRenderer r(slot.Instance);

  // Bits first: it decodes compressed data, which may replace the image.
  uint8_t* bits = Bitmap.Empty() ? nullptr : Bitmap.Bits();
  if (Bitmap.BitCount() != 32) bits = nullptr;
  const int32_t w = bits ? Bitmap.Width() : 0, h = bits ? Bitmap.Height() : 0;
  const int32_t stride = bits ? Bitmap.WidthBytes() : 0;
  const TRect& clip = Bitmap.ClipRect();
  const int32_t ox = Bitmap.OriginX(), oy = Bitmap.OriginY();

  const bool attach = fresh || bits != slot.Bits || w != slot.Width || h != slot.Height || stride != slot.Stride;
  if (attach) {
    r.Attach(bits, w, h, stride);
    slot.Bits = bits;
    slot.Width = w;
    slot.Height = h;
    slot.Stride = stride;
  }
  if (attach || clip != slot.Clip || ox != slot.OriginX || oy != slot.OriginY) {
    TellClip(r, clip, ox, oy);
    slot.Clip = clip;
  }
  if (attach || ox != slot.OriginX || oy != slot.OriginY) {
    TellOrigin(r, ox, oy);
    slot.OriginX = ox;
    slot.OriginY = oy;
  }
  return r;
}

bool HasDIBRenderer(const TDIB& Bitmap) { return Slots().count(&Bitmap) != 0; }

void FreeDIBRenderer(TDIB& Bitmap) {
  auto& slots = Slots();
  auto it = slots.find(&Bitmap);
  if (it == slots.end()) return;
  TAggRenderer* instance = it->second.Instance;
  slots.erase(it);
  instance->Ops->Release(instance);
}

void FreeDIBRenderers() {
  auto& slots = Slots();
  while (!slots.empty()) {
    TAggRenderer* instance = slots.begin()->second.Instance;
    slots.erase(slots.begin());
    instance->Ops->Release(instance);
  }
}

int32_t DIBRendererCount() { return int32_t(Slots().size()); }
