#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "platform/framework/Classes.h"
#include "util/Types.h"

// Menu items and popup menus of the framework. A TMenuItem holds its child
// items (and frees those left when it goes); a TPopupMenu holds the root item.
// The display here is the system's popup menu; the toolkit's own menus derive
// from TPopupMenu and TMenuItem and replace Popup. A chosen item's command
// reaches the popup list window, which runs the item's OnClick.

class TCanvas;
class TPopupMenu;

// A shortcut: the virtual key in the low byte plus modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
constexpr TShortCut ShortCut(uint8_t Key, TShortCut Modifiers) { return static_cast<TShortCut>(Key | Modifiers); }
// "Ctrl+Shift+F2", "Alt+Enter"; empty for 0.
String ShortCutToText(TShortCut Value);

enum TMenuBreak : uint8_t { mbNone, mbBreak, mbBarBreak };
enum : uint8_t { odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16, odDefault = 32 };
using TOwnerDrawState = uint8_t;
using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, int32_t& Width, int32_t& Height)>;
using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* AOwner = nullptr);
  ~TMenuItem() override;

  // --- Properties ---
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value) { FCaption = Value; }
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the other radio items of its group.
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value) { FRadioItem = Value; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t Value) { FGroupIndex = Value; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool Value) { FAutoCheck = Value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value) { FShortCut = Value; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& Value) { FHint = Value; }
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t Value) { FHelpContext = Value; }
  // The item's glyph in an image list or glyph font; -1 for none.
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value) { FImageIndex = Value; }
  // Starts a new column (with a bar for mbBarBreak).
  TMenuBreak Break() const { return FBreak; }
  void SetBreak(TMenuBreak Value) { FBreak = Value; }
  // A caption "-" makes a separator line.
  bool IsLine() const { return FCaption == u"-"; }
  // With a draw handler the item draws itself.
  bool OwnerDrawn() const { return OnDrawItem || OnAdvancedDrawItem; }
  TNotifyEvent OnClick;
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

  // --- Tree ---
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t Index) const { return FItems[Index]; }
  TMenuItem* Parent() const { return FParent; }
  int32_t MenuIndex() const;
  int32_t IndexOf(const TMenuItem* Item) const;
  void Add(TMenuItem* Item);
  // Index out of range (negative included) appends.
  void Insert(int32_t Index, TMenuItem* Item);
  void Remove(TMenuItem* Item);
  void Delete(int32_t Index);
  // Frees every child item.
  void Clear();
  // The first child whose caption, without "&", equals ACaption.
  TMenuItem* Find(const String& ACaption) const;
  // The menu whose tree holds the item.
  TPopupMenu* GetParentMenu() const;

  // --- Commands ---
  // Toggles AutoCheck items, then fires OnClick.
  virtual void Click();
  uint16_t Command() const { return FCommand; }
  static TMenuItem* FindByCommand(uint16_t Command);

private:
  friend class TPopupMenu;
  void TurnSiblingsOff();
  String FCaption;
  String FHint;
  bool FChecked = false, FEnabled = true, FVisible = true, FRadioItem = false, FAutoCheck = false,
       FDefault = false;
  uint8_t FGroupIndex = 0;
  TShortCut FShortCut = 0;
  int32_t FHelpContext = 0;
  int32_t FImageIndex = -1;
  TMenuBreak FBreak = mbNone;
  uint16_t FCommand = 0;
  TMenuItem* FParent = nullptr;
  TPopupMenu* FMenu = nullptr;  // set on the root item only
  std::vector<TMenuItem*> FItems;
};

using TPopupAlignment = uint8_t;

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* AOwner = nullptr);
  ~TPopupMenu() override;

  TMenuItem* Items() const { return FItems; }
  // Items made by the menu (descendants make their own kind).
  virtual TMenuItem* CreateMenuItem() { return new TMenuItem(nullptr); }
  // Shows the menu at a screen point; returns when it has closed.
  virtual void Popup(int32_t X, int32_t Y);
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool Value) { FAutoPopup = Value; }
  // The component the menu was opened for (freed components read as nullptr).
  TComponent* PopupComponent() const { return FPopupComponent.Get(); }
  void SetPopupComponent(TComponent* Value) { FPopupComponent.Set(Value); }
  TPoint PopupPoint() const { return FPopupPoint; }
  void SetPopupPoint(TPoint Value) { FPopupPoint = Value; }
  TNotifyEvent OnPopup;

protected:
  virtual void DoPopup() {
    if (OnPopup) OnPopup(this);
  }

private:
  TMenuItem* FItems = nullptr;
  bool FAutoPopup = true;
  TComponentLink FPopupComponent;
  TPoint FPopupPoint;
};

// The hidden window that receives the commands of chosen items and runs them.
HWND PopupListWindow();
// Destroys it and unregisters its class (at unload); made again on demand.
void FreePopupListWindow();
