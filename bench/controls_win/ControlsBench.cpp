// Full repaints of an editor-sized form of 60 overlapping toolkit controls
// (opaque and translucent windowless ones, windowed ones with children), at
// 1x and 2x: microseconds per repaint through WM_PAINT and through
// PaintControlToBitmap, the overdraw factor (pixels the controls wrote per
// visible pixel) and the cost against a memset of the same bitmap.
//
// Two kinds of test control: "hand" ones write every pixel of the bitmap's
// clip rectangle themselves (a row at a time through PixelPtr), "FillRect"
// ones fill their client area through TDIB::FillRect, as a panel fills its
// background; the latter keep to the clip parts of a control whose visible
// part is not one rectangle, the former cannot. The "floor" rows give what
// a bare window's buffered WM_PAINT costs, and the first row how the paint
// list divides the pixels.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/framework/Forms.h"
#include "graphics/QuickFont.h"
#include "toolkit/QuickControls.h"

namespace {

int64_t gPixelsWritten = 0;
bool gUseFillRect = false;

TRect Cut(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  return r.Left < r.Right && r.Top < r.Bottom ? r : TRect{};
}

int64_t Area(const TRect& R) { return R.IsEmpty() ? 0 : int64_t(R.Width()) * R.Height(); }

// The pixels FillRect(R) writes: R within the clip rectangle and the bitmap,
// and within the clip parts when the bitmap has them.
int64_t FillRectPixels(TDIB& D, const TRect& R) {
  TRect bitmap{-D.OriginX(), -D.OriginY(), D.Width() - D.OriginX(), D.Height() - D.OriginY()};
  TRect r = Cut(Cut(R, D.ClipRect()), bitmap);
  if (D.ClipPartCount() == 0) return Area(r);
  int64_t n = 0;
  for (int32_t i = 0; i < D.ClipPartCount(); ++i) n += Area(Cut(r, D.ClipPart(i)));
  return n;
}

void Fill(TControl* C, uint32_t Color) {
  auto* cv = QuickCanvas(C);
  if (!cv || !cv->DIB) return;
  TDIB& d = *cv->DIB;
  if (gUseFillRect) {
    TRect own{0, 0, C->Width(), C->Height()};
    gPixelsWritten += FillRectPixels(d, own);
    d.FillRect(own, Color);
    return;
  }
  TRect c = d.ClipRect();
  int32_t l = std::max({c.Left, 0, -d.OriginX()}), t = std::max({c.Top, 0, -d.OriginY()});
  int32_t r = std::min({c.Right, C->Width(), d.Width() - d.OriginX()});
  int32_t b = std::min({c.Bottom, C->Height(), d.Height() - d.OriginY()});
  if (l >= r || t >= b) return;
  gPixelsWritten += int64_t(r - l) * (b - t);
  for (int32_t y = t; y < b; ++y) {
    auto* p = reinterpret_cast<uint32_t*>(d.PixelPtr(l, y));
    for (int32_t x = 0; x < r - l; ++x) p[x] = Color;
  }
}

class TBenchBox : public TQuickGraphicControl {
public:
  TBenchBox(TComponent* O, uint32_t C) : TQuickGraphicControl(O), Color(C) {}
  uint32_t Color;

protected:
  void Paint() override { Fill(this, Color); }
};

class TBenchWin : public TQuickCustomControl {
public:
  TBenchWin(TComponent* O, uint32_t C) : TQuickCustomControl(O), Color(C) {
    SetControlStyle(ControlStyle() | csAcceptsControls);
  }
  uint32_t Color;

protected:
  void Paint() override { Fill(this, Color); }
};

double Now() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return double(c.QuadPart) / double(f.QuadPart);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

uint32_t Colour(int32_t I) { return 0xFF000000u | (uint32_t(I * 73 % 256) << 16) | (uint32_t(I * 151 % 256) << 8) | uint32_t(I * 37 % 256); }

void Run(int32_t Scale, uint32_t ExtraFlags, bool UseFillRect, const char* Label, const char* Only) {
  char row[80];
  std::snprintf(row, sizeof row, "%s %dx", Label, Scale);
  if (Only && !std::strstr(row, Only)) return;
  gUseFillRect = UseFillRect;
  const int32_t W = 558, H = 232;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 40, W * Scale, H * Scale);
  auto* root = new TBenchWin(&form, 0xFF202020u);
  root->SetBounds(0, 0, W, H);
  SetPaintRoot(root, true);
  SetPaintFlags(root, GetPaintFlags(root) | ExtraFlags);
  // 60 controls: a grid of overlapping windowless boxes, a few translucent,
  // and 5 windowed panels with 3 children each (15 + 5 = 20 of the 60).
  int32_t n = 0;
  for (int32_t i = 0; i < 40; ++i, ++n) {
    auto* b = new TBenchBox(root, Colour(n));
    b->SetBounds(10 + (i % 10) * 52, 10 + (i / 10) * 40, 70, 50);
    if (i % 7 == 3) b->SetPaintAlpha(128);
    SetPaintFlags(b, GetPaintFlags(b) | ExtraFlags);
    b->SetParent(root);
  }
  for (int32_t p = 0; p < 5; ++p, ++n) {
    auto* w = new TBenchWin(root, Colour(n));
    w->SetBounds(20 + p * 105, 160, 95, 64);
    SetPaintFlags(w, GetPaintFlags(w) | ExtraFlags);
    w->SetParent(root);
    for (int32_t k = 0; k < 3; ++k, ++n) {
      auto* b = new TBenchBox(w, Colour(n));
      b->SetBounds(5 + k * 28, 8, 34, 48);
      SetPaintFlags(b, GetPaintFlags(b) | ExtraFlags);
      b->SetParent(w);
    }
  }
  root->SetParent(&form);
  if (Scale != 1) root->ChangeScale(Scale, 1);
  form.Show();
  Pump();
  UpdateWindow(root->Handle());
  const int32_t rw = root->Width(), rh = root->Height();
  const int32_t reps = Scale == 1 ? 400 : 150;

  double t0 = Now();
  for (int32_t i = 0; i < reps; ++i)
    RedrawWindow(root->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
  double wmPaint = (Now() - t0) / reps * 1e6;

  // The overdraw is counted on the bitmap: the window may reach past the screen.
  TDIB bmp(rw, rh, 32, false);
  gPixelsWritten = 0;
  t0 = Now();
  for (int32_t i = 0; i < reps; ++i) PaintControlToBitmap(root, bmp, 0, 0);
  double toBitmap = (Now() - t0) / reps * 1e6;
  double overdraw = double(gPixelsWritten) / reps / (double(rw) * rh);

  std::vector<uint32_t> plain(size_t(rw) * rh);
  t0 = Now();
  for (int32_t i = 0; i < reps * 10; ++i) {
    std::memset(plain.data(), i & 0xFF, plain.size() * 4);
    asm volatile("" : : "r"(plain.data()) : "memory");
  }
  double memsetUs = (Now() - t0) / (reps * 10) * 1e6;

  std::printf("%-22s %dx (%d x %d, %d controls): WM_PAINT %7.1f us, PaintControlToBitmap %7.1f us, memset %5.1f us "
              "(%4.1fx / %4.1fx), overdraw %.3f\n",
              Label, Scale, rw, rh, n, wmPaint, toBitmap, memsetUs, wmPaint / memsetUs, toBitmap / memsetUs, overdraw);
  if (Scale == 1 && ExtraFlags == 0 && !UseFillRect) {
    // Where the pixels go, from the paint list: what the entries' boxes cover
    // (what a control writing its clip rectangle writes) and what their
    // visible parts cover, per visible pixel; the root's own share apart.
    TQuickPaintList* list = QuickCanvas(root)->PaintList();
    double boxes = 0, parts = 0, rootBox = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TQuickPaintEntry& e = list->Entry(i);
      if (e.Kind & 1) continue;  // windows paint through their own entries
      boxes += double(Area(e.Box));
      if (e.Control == root) rootBox = double(Area(e.Box));
      if (!e.Region) parts += double(Area(e.Box));
      for (const TRect& r : list->RegionRects(i)) parts += double(Area(r));
    }
    const double all = double(rw) * rh;
    std::printf("  paint list: %d entries; boxes %.3f (the root's %.3f), visible parts %.3f per visible pixel\n",
                list->Count(), boxes / all, rootBox / all, parts / all);
  }
}

// The least a buffered repaint through WM_PAINT costs here: a bare window
// of the same size whose paint only begins, copies a bitmap of its size to
// the window and ends (the window manager's share of the figures above).
LRESULT CALLBACK FloorProc(HWND W, UINT M, WPARAM WP, LPARAM LP) {
  if (M == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(W, &ps);
    auto* bmp = reinterpret_cast<TDIB*>(GetWindowLongPtrW(W, GWLP_USERDATA));
    if (bmp) BitBlt(dc, 0, 0, bmp->Width(), bmp->Height(), bmp->DC(), 0, 0, SRCCOPY);
    EndPaint(W, &ps);
    return 0;
  }
  if (M == WM_ERASEBKGND) return 1;
  return DefWindowProcW(W, M, WP, LP);
}

void RunFloor(int32_t Scale, const char* Only) {
  char row[80];
  std::snprintf(row, sizeof row, "floor %dx", Scale);
  if (Only && !std::strstr(row, Only)) return;
  const int32_t w = 558 * Scale, h = 232 * Scale;
  WNDCLASSW wc{};
  wc.lpfnWndProc = FloorProc;
  wc.lpszClassName = L"QvBenchFloor";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, L"QvBenchFloor", L"", WS_POPUP | WS_VISIBLE, 40, 40, w, h, nullptr, nullptr, nullptr,
                             nullptr);
  HWND child = CreateWindowExW(0, L"QvBenchFloor", L"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, top, nullptr, nullptr,
                               nullptr);
  TDIB bmp(w, h, 32, false);
  SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&bmp));
  Pump();
  const int32_t reps = Scale == 1 ? 400 : 150;
  double t0 = Now();
  for (int32_t i = 0; i < reps; ++i)
    RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
  double us = (Now() - t0) / reps * 1e6;
  std::printf("%-22s %dx (%d x %d, a bare window): WM_PAINT %7.1f us (begin, copy the bitmap, end)\n", "floor", Scale,
              w, h, us);
  SetWindowLongPtrW(child, GWLP_USERDATA, 0);
  DestroyWindow(top);
}

}  // namespace

// An argument keeps only the rows whose label contains it (for profiling one).
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  // No font is drawn here; a missing font library must not open a message box.
  FontSystemSources().ShowMessage = [](const String&, const String&) {};
  for (int attempt = 0; attempt < 60; ++attempt) {
    HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (h) {
      DestroyWindow(h);
      break;
    }
    Sleep(500);
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (int32_t scale : {1, 2}) RunFloor(scale, only);
  for (bool fillRect : {false, true}) {
    const char* style = fillRect ? "FillRect" : "hand";
    char label[64];
    for (int32_t scale : {1, 2}) {
      std::snprintf(label, sizeof label, "%s plain", style);
      Run(scale, 0, fillRect, label, only);
    }
    // Paint once per visible rectangle and draw only through the bitmap.
    for (int32_t scale : {1, 2}) {
      std::snprintf(label, sizeof label, "%s per-clip-rect", style);
      Run(scale, pfPerClipRect | pfNoCanvasHandle, fillRect, label, only);
    }
  }
  return 0;
}
