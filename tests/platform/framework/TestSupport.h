#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/Application.h"
#include "platform/framework/Controls.h"
#include "platform/framework/Forms.h"
#include "tests/support/WindowTestSupport.h"

// Shared pieces of the framework tests: a spy windowless control, a form
// shown at the screen's origin, pixel read-back and message pumping.


// Where test forms stand: away from the corner that other programs' windows
// take first, so that nothing covers them while they paint.
constexpr int32_t kFormX = 611, kFormY = 457;
inline LPARAM ScreenXY(int32_t X, int32_t Y) { return XY(kFormX + X, kFormY + Y); }


// 0x00BBGGRR as the 0x00RRGGBB of a read-back pixel.
constexpr uint32_t AsPixel(TColor C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }

class TSpy : public TGraphicControl {
public:
  explicit TSpy(TComponent* AOwner, std::string Tag = "") : TGraphicControl(AOwner), Id(std::move(Tag)) {}
  ~TSpy() override { Destroyed = true; }

  std::string Id;
  std::vector<std::string> Log;
  bool Solid = true;
  TColor Fill = clNone;
  int32_t Paints = 0;
  bool Destroyed = false;
  std::function<void()> OnDown;

  std::string Last() const { return Log.empty() ? "" : Log.back(); }
  void Opaque(bool On) { SetControlStyle(On ? ControlStyle() | csOpaque : ControlStyle() & ~csOpaque); }

protected:
  void CMHitTest(TMessage& M) override { M.Result = Solid ? 1 : 0; }
  void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
    if (OnDown) OnDown();
  }
  void MouseMove(TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void Click() override { Log.push_back("click"); }
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
  void Paint() override {
    ++Paints;
    if (Fill == clNone) return;
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
  }
};

// A borderless form of 200 x 100 at (kFormX, kFormY), staying on top.
class TTestForm : public TForm {
public:
  explicit TTestForm(TComponent* AOwner = nullptr) : TForm(AOwner) {
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetBounds(kFormX, kFormY, 200, 100);
    SetColor(clBlack);
  }
  std::vector<std::string> Log;
  std::function<void(TMessage&)> OnMessage;

protected:
  void WndProc(TMessage& M) override {
    if (M.Msg >= WM_APP && OnMessage) {
      OnMessage(M);
      return;
    }
    TForm::WndProc(M);
  }
  void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("form down " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseEnter() override { Log.push_back("form enter"); }
  void MouseLeave() override { Log.push_back("form leave"); }
};
