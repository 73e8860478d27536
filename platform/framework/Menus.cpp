/*
 * Shows a tree of items as a system popup menu and routes the user's choice back to the chosen
 * item. An item takes a 16-bit command number when it is constructed, and a shared map leads from
 * that number to the item. Popup runs the OnPopup handler, turns the tree into an HMENU and tracks
 * it with a hidden window as owner; that window's procedure looks numbers up to click, measure or
 * draw items. The map, the number counter and the window are shared by all menus and hold no lock,
 * so menu code belongs on one thread.
 */
#include "platform/framework/Menus.h"

#include "platform/framework/Graphics.h"

#include <algorithm>
#include <unordered_map>

namespace {
// Made on first use, so items constructed during static initialization of other source files find
// it ready.
std::unordered_map<uint16_t, TMenuItem*>& Commands() {
  static std::unordered_map<uint16_t, TMenuItem*> map;
  return map;
}

uint16_t NewCommand(TMenuItem* Item) {
  static uint16_t next = 0;
  // Commands 1..0xEFFF; the rest stay clear of the system's own (0xF000 and up).
  for (int tries = 0; tries < 0xEFFF; ++tries) {
    // The counter goes on from the last number and wraps from 0xEFFF to 1. A freed number
    // therefore comes back only after a full round, and 0 is left to mean "no command".
    next = next >= 0xEFFF ? 1 : next + 1;
    // emplace reports false and changes nothing when the number still belongs to a live item, so
    // that number is skipped.
    if (Commands().emplace(next, Item).second) return next;
  }
  return 0;
}

// A single "&" marks the access key and is dropped; a doubled one is a literal "&". "&Save &&
// Exit" becomes "Save & Exit".
String StripAmpersands(const String& S) {
  String r;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'&') {
      if (i + 1 < S.size() && S[i + 1] == u'&') r += u'&', ++i;
      continue;
    }
    r += S[i];
  }
  return r;
}

LRESULT CALLBACK PopupListProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // The high word is 0 for a menu choice and 1 for an accelerator. A number that no live item
  // holds falls through to DefWindowProcW.
  if (Msg == WM_COMMAND && HIWORD(WParam) == 0) {
    if (TMenuItem* item = TMenuItem::FindByCommand(LOWORD(WParam))) {
      item->Click();
      return 0;
    }
  }
  // Owner-drawn items of the system's display.
  if (Msg == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(LParam);
    TMenuItem* item =
        m && m->CtlType == ODT_MENU ? TMenuItem::FindByCommand(static_cast<uint16_t>(m->itemID)) : nullptr;
    if (item) {
      TCanvas canvas;
      HDC dc = GetDC(Window);
      canvas.SetHandle(dc);
      // These defaults stand when there is no measure handler: the system's menu height and no
      // extra width.
      int32_t w = 0, h = GetSystemMetrics(SM_CYMENU);
      if (item->OnMeasureItem) item->OnMeasureItem(item, &canvas, w, h);
      // The canvas lets go of the DC before it is released, so it never holds a dead handle.
      canvas.SetHandle(nullptr);
      ReleaseDC(Window, dc);
      // The target fields are unsigned; a negative size from a handler would turn into a huge one.
      m->itemWidth = static_cast<UINT>(w > 0 ? w : 0);
      m->itemHeight = static_cast<UINT>(h > 0 ? h : 0);
      return TRUE;
    }
  }
  if (Msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
    TMenuItem* item =
        d && d->CtlType == ODT_MENU ? TMenuItem::FindByCommand(static_cast<uint16_t>(d->itemID)) : nullptr;
    if (item) {
      TCanvas canvas;
      canvas.SetHandle(d->hDC);
      TRect r{d->rcItem.left, d->rcItem.top, d->rcItem.right, d->rcItem.bottom};
      TOwnerDrawState state = 0;
      if (d->itemState & ODS_SELECTED) state |= odSelected;
      if (d->itemState & ODS_GRAYED) state |= odGrayed;
      if (d->itemState & ODS_DISABLED) state |= odDisabled;
      if (d->itemState & ODS_CHECKED) state |= odChecked;
      if (d->itemState & ODS_FOCUS) state |= odFocused;
      if (d->itemState & ODS_DEFAULT) state |= odDefault;
      // The advanced handler wins when both are set. The plain one learns only whether the item is
      // selected.
      if (item->OnAdvancedDrawItem) item->OnAdvancedDrawItem(item, &canvas, r, state);
      else if (item->OnDrawItem) item->OnDrawItem(item, &canvas, r, (state & odSelected) != 0);
      canvas.SetHandle(nullptr);
      return TRUE;
    }
  }
  return DefWindowProcW(Window, Msg, WParam, LParam);
}

// Finds the module from the address of a function inside it, so the window class gets the right
// instance in a DLL as well as in an executable. The module's reference count is left alone, so
// there is nothing to release.
HINSTANCE MenusInstance() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&PopupListProc), &m);
  return m;
}
}  // namespace

namespace {
HWND gPopupList = nullptr;
}

void FreePopupListWindow() {
  // The window has to go before the class: a class cannot be unregistered while a window of it
  // exists.
  if (gPopupList && IsWindow(gPopupList)) DestroyWindow(gPopupList);
  gPopupList = nullptr;
  UnregisterClassW(L"QvPopupList", MenusInstance());
}

HWND PopupListWindow() {
  HWND& window = gPopupList;
  if (window && IsWindow(window)) return window;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PopupListProc;
  wc.hInstance = MenusInstance();
  wc.lpszClassName = L"QvPopupList";
  RegisterClassExW(&wc);
  window = CreateWindowExW(0, L"QvPopupList", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, MenusInstance(), nullptr);
  return window;
}

// The low byte picks the key name, the high bits add the prefixes. 0x6071 holds key 0x71, so the
// name is "F" plus 0x71 - 0x70 + 1 = 2, and the result is "Ctrl+Shift+F2". Modifiers without a key
// give an empty string.
String ShortCutToText(TShortCut Value) {
  uint8_t key = static_cast<uint8_t>(Value & 0xFF);
  if (!key) return u"";
  String name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    name = String(1, static_cast<char16_t>(key));
  } else if (key >= VK_F1 && key <= VK_F24) {
    name = u"F" + IntToStr(key - VK_F1 + 1);
  } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
    name = u"Num " + IntToStr(key - VK_NUMPAD0);
  } else {
    switch (key) {
      case VK_BACK: name = u"BkSp"; break;
      case VK_TAB: name = u"Tab"; break;
      case VK_RETURN: name = u"Enter"; break;
      case VK_ESCAPE: name = u"Esc"; break;
      case VK_SPACE: name = u"Space"; break;
      case VK_PRIOR: name = u"PgUp"; break;
      case VK_NEXT: name = u"PgDn"; break;
      case VK_END: name = u"End"; break;
      case VK_HOME: name = u"Home"; break;
      case VK_LEFT: name = u"Left"; break;
      case VK_UP: name = u"Up"; break;
      case VK_RIGHT: name = u"Right"; break;
      case VK_DOWN: name = u"Down"; break;
      case VK_INSERT: name = u"Ins"; break;
      case VK_DELETE: name = u"Del"; break;
      case VK_ADD: name = u"Num +"; break;
      case VK_SUBTRACT: name = u"Num -"; break;
      case VK_MULTIPLY: name = u"Num *"; break;
      case VK_DIVIDE: name = u"Num /"; break;
      // A key without a name here shows its code: 0xBA becomes "#186".
      default: name = u"#" + IntToStr(key); break;
    }
  }
  String text;
  if (Value & scCtrl) text += u"Ctrl+";
  if (Value & scShift) text += u"Shift+";
  if (Value & scAlt) text += u"Alt+";
  return text + name;
}

// --- TMenuItem ---

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) { FCommand = NewCommand(this); }

TMenuItem::~TMenuItem() {
  Destroying();
  SendFreeNotifications();
  // Leaves the parent's list so that no dangling pointer stays there. When the parent's Clear is
  // freeing this item, FParent is already null and this step is skipped.
  if (FParent) FParent->Remove(this);
  Clear();
  if (FCommand) Commands().erase(FCommand);
}

TMenuItem* TMenuItem::FindByCommand(uint16_t Command) {
  auto it = Commands().find(Command);
  return it == Commands().end() ? nullptr : it->second;
}

int32_t TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) return static_cast<int32_t>(i);
  return -1;
}

void TMenuItem::Add(TMenuItem* Item) { Insert(-1, Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (!Item || Item == this) return;
  // Walks up from this item; meeting Item on the way would close the tree into a loop, which
  // GetParentMenu and BuildMenu could not leave.
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (p == Item) throw EInvalidOperation(u"A menu item cannot hold its own parent");
  if (Item->FParent) Item->FParent->Remove(Item);
  // Checked after the removal above, so when an item moves within one parent, Index counts the
  // list without it. With A, B, C, Insert(1, A) gives B, A, C.
  if (Index < 0 || Index > Count()) Index = Count();
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

// Only detaches: the item stays alive and the caller has to free it or add it elsewhere. Delete
// works the same way.
void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
}

void TMenuItem::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Remove(FItems[Index]);
}

void TMenuItem::Clear() {
  while (!FItems.empty()) {
    TMenuItem* item = FItems.back();
    // Unlinked before it is freed, so the item's destructor does not call Remove on the list being
    // emptied.
    FItems.pop_back();
    item->FParent = nullptr;
    item->Free();
  }
}

// Looks at direct children only and compares case-sensitively, with "&" stripped on both sides.
TMenuItem* TMenuItem::Find(const String& ACaption) const {
  String wanted = StripAmpersands(ACaption);
  for (TMenuItem* item : FItems)
    if (StripAmpersands(item->FCaption) == wanted) return item;
  return nullptr;
}

// Only the root carries FMenu, so the result is nullptr for an item whose tree is not part of a
// menu.
TPopupMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  return root->FMenu;
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && FRadioItem) TurnSiblingsOff();
}

void TMenuItem::TurnSiblingsOff() {
  if (!FParent) return;
  // Sets the field directly, as only the item being checked has to clear its group.
  for (TMenuItem* item : FParent->FItems)
    if (item != this && item->FRadioItem && item->FGroupIndex == FGroupIndex) item->FChecked = false;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  auto alive = AliveToken();
  // A radio item stays checked when clicked again; other items toggle.
  if (FAutoCheck) SetChecked(FRadioItem ? true : !FChecked);
  if (*alive && OnClick) OnClick(this);
}

// --- TPopupMenu ---

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {
  FItems = new TMenuItem(nullptr);
  // Marks this item as the root, which is how GetParentMenu gets from any item to the menu.
  FItems->FMenu = this;
}

TPopupMenu::~TPopupMenu() {
  Destroying();
  SendFreeNotifications();
  FItems->Free();
}

namespace {
// Recurses for submenus. Hidden items are left out together with their children, and separators
// carry no command.
HMENU BuildMenu(TMenuItem* Parent) {
  HMENU menu = CreatePopupMenu();
  for (int32_t i = 0; i < Parent->Count(); ++i) {
    TMenuItem* item = Parent->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = (item->Enabled() ? 0 : MF_GRAYED) | (item->Checked() ? MF_CHECKED : 0) |
                 (item->Break() == mbBreak ? MF_MENUBREAK : item->Break() == mbBarBreak ? MF_MENUBARBREAK : 0);
    String caption = item->Caption();
    // The tab puts the shortcut text in the menu's right-hand column.
    if (item->ShortCut()) caption += u"\t" + ShortCutToText(item->ShortCut());
    const wchar_t* text = reinterpret_cast<const wchar_t*>(caption.c_str());
    // Children are tested first, so an item with a submenu appears as text even if it has a draw
    // handler.
    if (item->Count() > 0) {
      AppendMenuW(menu, flags | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(BuildMenu(item)), text);
    } else if (item->OwnerDrawn()) {
      // The item's command comes back as its data: WM_MEASUREITEM and WM_DRAWITEM find the item by it.
      AppendMenuW(menu, flags | MF_OWNERDRAW, item->Command(),
                  reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(item->Command())));
    } else {
      AppendMenuW(menu, flags | MF_STRING, item->Command(), text);
    }
    if (item->Default()) SetMenuDefaultItem(menu, item->Command(), FALSE);
  }
  return menu;
}
}  // namespace

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  FPopupPoint = TPoint{X, Y};
  auto alive = AliveToken();
  DoPopup();
  // The OnPopup handler may have freed this menu; no member may be touched after that.
  if (!*alive) return;
  // Built after DoPopup, so changes the handler made to the items already show.
  HMENU menu = BuildMenu(FItems);
  HWND owner = PopupListWindow();
  // The chosen command arrives at the popup list window after the menu has closed.
  TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, X, Y, owner, nullptr);
  // Destroys the submenus made by BuildMenu as well.
  DestroyMenu(menu);
}
