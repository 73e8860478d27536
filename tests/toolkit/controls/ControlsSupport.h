#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/Forms.h"
#include "tests/support/WindowTestSupport.h"
#include "toolkit/QuickControls.h"

// Shared pieces of the control base tests: controls that fill what they may
// paint with one colour and count their paints, a form to hold them, pixel
// read-back and message pumping.


constexpr int32_t kFormX = 523, kFormY = 391;


// Fills the part of the canvas bitmap's clip inside the control.
inline void FillOwnClip(TControl* C, uint32_t Color, std::vector<TRect>* Log) {
  auto* cv = QuickCanvas(C);
  if (!cv || !cv->DIB) return;
  TDIB& d = *cv->DIB;
  TRect c = d.ClipRect();
  TRect r{std::max({c.Left, 0, -d.OriginX()}), std::max({c.Top, 0, -d.OriginY()}),
          std::min({c.Right, C->Width(), d.Width() - d.OriginX()}),
          std::min({c.Bottom, C->Height(), d.Height() - d.OriginY()})};
  if (r.Left >= r.Right || r.Top >= r.Bottom) return;
  if (Log) Log->push_back(r);
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) *reinterpret_cast<uint32_t*>(d.PixelPtr(x, y)) = Color;
}

// Fills the control's client area through TDIB::FillRect, which keeps to the
// bitmap's clip rectangle and its clip parts; logs the clip rectangle.
inline void FillThroughBitmap(TControl* C, uint32_t Color, std::vector<TRect>* Log) {
  auto* cv = QuickCanvas(C);
  if (!cv || !cv->DIB) return;
  TDIB& d = *cv->DIB;
  TRect own{0, 0, C->Width(), C->Height()};
  TRect c = d.ClipRect();
  TRect r{std::max(c.Left, own.Left), std::max(c.Top, own.Top), std::min(c.Right, own.Right),
          std::min(c.Bottom, own.Bottom)};
  if (r.Left >= r.Right || r.Top >= r.Bottom) return;
  if (Log) Log->push_back(r);
  d.FillRect(own, Color);
}

class TBox : public TQuickGraphicControl {
public:
  TBox(TComponent* AOwner, uint32_t AColor, std::string AId = "") : TQuickGraphicControl(AOwner), Color(AColor), Id(AId) {}
  uint32_t Color;
  std::string Id;
  bool LeftHalfOnly = false;
  bool ThroughFillRect = false;
  // Called at the start of each Paint (before anything is drawn).
  std::function<void(TBox*)> BeforePaint;
  int32_t Paints = 0;
  std::vector<TRect> Painted;
  std::vector<std::string> Log;
  TQuickPaintList* List() { return QuickCanvas()->PaintList(); }

protected:
  void Paint() override {
    ++Paints;
    if (BeforePaint) BeforePaint(this);
    if (ThroughFillRect) {
      FillThroughBitmap(this, Color, &Painted);
      return;
    }
    if (!LeftHalfOnly) {
      FillOwnClip(this, Color, &Painted);
      return;
    }
    TDIB* d = QuickCanvas()->DIB;
    if (!d) return;
    for (int32_t y = 0; y < Height(); ++y)
      for (int32_t x = 0; x < Width() / 2; ++x) *reinterpret_cast<uint32_t*>(d->PixelPtr(x, y)) = Color;
  }
  void MouseDown(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
};

class TWinBox : public TQuickCustomControl {
public:
  TWinBox(TComponent* AOwner, uint32_t AColor) : TQuickCustomControl(AOwner), Color(AColor) {
    SetControlStyle(ControlStyle() | csAcceptsControls);
  }
  uint32_t Color;
  bool ThroughFillRect = false;
  int32_t Paints = 0;
  std::vector<std::string> Log;
  TQuickPaintList* List() { return QuickCanvas()->PaintList(); }

protected:
  void Paint() override {
    ++Paints;
    if (ThroughFillRect) FillThroughBitmap(this, Color, nullptr);
    else FillOwnClip(this, Color, nullptr);
  }
  void MouseUp(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
};

// A borderless form at (kFormX, kFormY) holding a paint root that fills it.
class TRootForm : public TForm {
public:
  explicit TRootForm(int32_t W = 120, int32_t H = 80) : TForm(nullptr) {
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetBounds(kFormX, kFormY, W, H);
    Root = new TWinBox(this, 0xFF808080u);
    Root->SetBounds(0, 0, W, H);
    SetPaintRoot(Root, true);
    Root->SetParent(this);
  }
  TWinBox* Root;
  void ShowAndPaint() {
    Show();
    Pump();
    UpdateWindow(Root->Handle());
    Pump();
  }
  void Repaint() {
    RedrawWindow(Root->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    Pump();
  }
};

// 0xAARRGGBB as the 0x00RRGGBB of a read-back pixel.
constexpr uint32_t Rgb(uint32_t C) { return C & 0xFFFFFF; }
// Half of each of two opaque colours, as an alpha-128 paint gives.
constexpr uint32_t Half(uint32_t Back, uint32_t Front) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    uint32_t d = (Back >> (8 * k)) & 0xFF, s = (Front >> (8 * k)) & 0xFF;
    out |= ((d * 128 + s * 128) >> 8) << (8 * k);
  }
  return out;
}
