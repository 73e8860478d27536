#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/framework/Controls.h"

// What every test on real (headless) windows needs: pumping the queue, mouse
// coordinates as a message's LPARAM, and one pixel of a window read back.

inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline LPARAM XY(int32_t X, int32_t Y) { return PointToLParam(TPoint{X, Y}); }

// Reads one pixel of a window's client area as 0x00RRGGBB.
inline uint32_t PixelAt(HWND Window, int32_t X, int32_t Y) {
  HDC wdc = GetDC(Window);
  HDC mdc = CreateCompatibleDC(wdc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mdc, bmp);
  BitBlt(mdc, 0, 0, 1, 1, wdc, X, Y, SRCCOPY);
  GdiFlush();
  uint32_t p = *static_cast<uint32_t*>(bits) & 0xFFFFFF;
  SelectObject(mdc, old);
  DeleteObject(bmp);
  DeleteDC(mdc);
  ReleaseDC(Window, wdc);
  return p;
}
