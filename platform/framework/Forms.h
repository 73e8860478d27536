#pragma once
#include <windows.h>

#include <map>
#include <set>
#include <vector>

#include "platform/framework/Controls.h"

// Forms, the screen and data modules. A form is a top-level window (or a
// child of a parent control when given one), created hidden: its window
// appears on Show or ShowModal. The screen answers density, desktop and work
// areas, the monitors, and keeps the table of cursors by number, to which the
// toolkit adds its own.

class TCustomForm;

class TMonitor {
public:
  HMONITOR Handle = nullptr;
  int32_t MonitorNum = 0;
  TRect BoundsRect;
  TRect WorkareaRect;
  bool Primary = false;
  // The monitor's own density when the system reports one, else the screen's.
  int32_t PixelsPerInch = 96;
};

enum TMonitorDefault : uint8_t { mdNearest, mdNull, mdPrimary };

class TScreen : public TObject {
public:
  TScreen();
  ~TScreen() override;

  // --- Display ---
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  // Sets the density the framework reports (density changes; tests of other densities).
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value > 0 ? Value : 96; }
  int32_t Width() const;
  int32_t Height() const;
  TRect DesktopRect() const;
  TRect WorkAreaRect() const;

  // --- Monitors ---
  int32_t MonitorCount();
  TMonitor* Monitors(int32_t Index);
  TMonitor* MonitorFromWindow(HWND Window, TMonitorDefault Default = mdNearest);
  TMonitor* MonitorFromPoint(TPoint P, TMonitorDefault Default = mdNearest);
  TMonitor* MonitorFromRect(const TRect& R, TMonitorDefault Default = mdNearest);
  void RefreshMonitors();

  // --- Cursors ---
  // The cursor of a number: an installed one, else the system's for the
  // standard numbers, else the default arrow.
  HCURSOR Cursors(TCursor Index) const;
  // Installs a cursor under a number (the screen owns it from now on and
  // destroys the one it replaces); nullptr puts the system's cursor back.
  void SetCursors(TCursor Index, HCURSOR Handle);
  // A cursor for the whole screen while not crDefault (menus show the arrow).
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);

  // --- Forms and data modules ---
  int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
  TCustomForm* Forms(int32_t Index) const { return FForms[Index]; }
  int32_t DataModuleCount() const { return static_cast<int32_t>(FDataModules.size()); }
  TComponent* DataModules(int32_t Index) const { return FDataModules[Index]; }
  TCustomForm* ActiveForm() const;

private:
  friend class TCustomForm;
  friend class TDataModule;
  TMonitor* FindMonitor(HMONITOR Handle);
  int32_t FPixelsPerInch = 96;
  std::vector<TMonitor> FMonitors;
  std::map<TCursor, HCURSOR> FCursors;
  TCursor FCursor = crDefault;
  std::vector<TCustomForm*> FForms;
  std::vector<TComponent*> FDataModules;
};

TScreen& Screen();

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = uint8_t;
enum TFormStyle : uint8_t { fsNormal, fsStayOnTop };
enum TPosition : uint8_t { poDesigned, poDefault, poScreenCenter, poOwnerFormCenter };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum : uint8_t { fsCreating = 1, fsVisible = 2, fsShowing = 4, fsModal = 8 };
using TFormState = uint8_t;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
public:
  explicit TCustomForm(TComponent* AOwner = nullptr);
  ~TCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // --- Window ---
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  // The client size; the window grows by its frame.
  void SetClientSize(int32_t AWidth, int32_t AHeight);
  void SetClientWidth(int32_t Value) { SetClientSize(Value, ClientHeight()); }
  void SetClientHeight(int32_t Value) { SetClientSize(ClientWidth(), Value); }
  TFormState FormState() const { return FFormState; }
  bool Active() const;
  // Read from the window while it exists; applied when the form shows.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState Value);
  // Snapping to the screen edges within SnapBuffer pixels (the toolkit's forms do the snapping).
  bool ScreenSnap() const { return FScreenSnap; }
  void SetScreenSnap(bool Value) { FScreenSnap = Value; }
  int32_t SnapBuffer() const { return FSnapBuffer; }
  void SetSnapBuffer(int32_t Value) { FSnapBuffer = Value; }
  // The form sees the keys of its controls before they do.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }

  // --- Showing and closing ---
  void Show();
  void Hide() { SetVisible(false); }
  // Asks OnCloseQuery, then OnClose decides: hide (default), free, minimise or nothing.
  void Close();
  // Frees the form once the messages in the queue have been handled.
  void Release();
  // Shows the form and runs a loop until ModalResult is set (or the form is
  // freed, or a quit message arrives, which the loop leaves in the queue).
  virtual TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }

  // --- Scaling ---
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value > 0 ? Value : 96; }
  bool Scaled() const { return FScaled; }
  void SetScaled(bool Value) { FScaled = Value; }
  // Scales the form from PixelsPerInch to NewPPI when Scaled, then takes NewPPI.
  virtual void ScaleForPPI(int32_t NewPPI);

  // --- Focus ---
  // The control that has (or last had) the focus on this form; it gets the
  // focus back when the form is activated.
  TWinControl* ActiveControl() const { return FActiveControl.Get(); }
  void SetActiveControl(TWinControl* Value);
  // A control of the form took the focus (it becomes the active control).
  void FocusTaken(TWinControl* Control) { FActiveControl.Set(Control); }

  // --- Overrides ---
  void SetVisible(bool Value) override;
  TRect ClientRect() override;
  void ChangeScale(int32_t M, int32_t D) override;
  void WndProc(TMessage& Message) override;

  // --- Events ---
  TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Loaded() override;
  void PaintWindow(HDC DC) override;
  void Paint() override {
    if (OnPaint) OnPaint(this);
  }
  virtual void DoCreate() {
    if (OnCreate) OnCreate(this);
  }
  virtual void DoDestroy() {
    if (OnDestroy) OnDestroy(this);
  }
  virtual void DoShow() {
    if (OnShow) OnShow(this);
  }
  virtual void DoHide() {
    if (OnHide) OnHide(this);
  }
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& Action) {
    if (OnClose) OnClose(this, Action);
  }

private:
  void ApplyWindowStyles();
  // Centres the form when its position asks for it.
  void PlaceOnShow();
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle FFormStyle = fsNormal;
  TPosition FPosition = poDesigned;
  TFormState FFormState = 0;
  TModalResult FModalResult = mrNone;
  int32_t FPixelsPerInch = 96;
  bool FScaled = true;
  bool FDestroyEventDone = false;
  TWindowState FWindowState = wsNormal;
  bool FScreenSnap = false;
  int32_t FSnapBuffer = 10;
  bool FKeyPreview = false;
  TComponentRef<TWinControl> FActiveControl;
};

// The form a control lives on: the innermost one, or with TopForm the outermost.
TCustomForm* GetParentForm(TControl* Control, bool TopForm = true);

class TForm : public TCustomForm {
public:
  using TCustomForm::TCustomForm;
};

// A container of non-visual components (menus, timers) shared by forms.
class TDataModule : public TComponent {
public:
  explicit TDataModule(TComponent* AOwner = nullptr);
  ~TDataModule() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TNotifyEvent OnCreate, OnDestroy;

private:
  bool FDestroyEventDone = false;
};

// Unit shut-down of the framework (at unload, after every form is freed):
// the popup list window and the window classes this module registered go.
void FinalizeFramework();
