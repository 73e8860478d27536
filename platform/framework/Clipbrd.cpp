/*
 * Puts text, raw handles and graphics on the system clipboard and reads them back. Open and Close
 * count their nesting, and the clipboard is really opened and closed at the outermost pair. The
 * first addition inside that pair empties the clipboard and later ones add formats beside it.
 * Calls that can throw while the clipboard is open close it again first, so that the count stays
 * balanced.
 */
#include "platform/framework/Clipbrd.h"

#include <cstring>
#include <new>

#include "platform/framework/Pictures.h"

TClipboard* Clipboard() {
  static TClipboard* clipboard = new TClipboard();
  return clipboard;
}

TClipboard::~TClipboard() {
  if (FWindow) DestroyWindow(FWindow);
}

// A message-only window owns what we put on the clipboard: with no owner,
// EmptyClipboard leaves the clipboard ownerless and SetClipboardData fails.
HWND TClipboard::Window() {
  if (!FWindow) {
    FWindow = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  return FWindow;
}

void TClipboard::Open() {
  if (FOpenRefs == 0) {
    // Another program may hold it for a moment.
    bool opened = false;
    // Ten failed tries with a 10 ms sleep after each give up after about a tenth of a second.
    for (int i = 0; i < 10 && !opened; ++i) {
      opened = OpenClipboard(Window()) != 0;
      if (!opened) Sleep(10);
    }
    if (!opened) throw EOutOfResources(u"Cannot open clipboard");
    // Reset at the outermost Open only, so two formats set inside one Open both stay on the
    // clipboard.
    FEmptied = false;
  }
  ++FOpenRefs;
}

void TClipboard::Close() {
  if (FOpenRefs == 0) return;
  if (--FOpenRefs == 0) CloseClipboard();
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  FEmptied = true;
  Close();
}

void TClipboard::Adding() {
  if (!FEmptied) {
    EmptyClipboard();
    FEmptied = true;
  }
}

bool TClipboard::HasFormat(uint16_t Format) { return IsClipboardFormatAvailable(Format) != 0; }

HANDLE TClipboard::GetAsHandle(uint16_t Format) {
  Open();
  HANDLE h = GetClipboardData(Format);
  Close();
  return h;
}

void TClipboard::SetAsHandle(uint16_t Format, HANDLE Value) {
  Open();
  Adding();
  // On success the system owns the handle. On failure it stays with the caller, which is why
  // SetAsText frees its block when this method throws.
  bool ok = SetClipboardData(Format, Value) != nullptr;
  Close();
  if (!ok) throw EOutOfResources(u"Cannot set clipboard data");
}

String TClipboard::AsText() {
  Open();
  String text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const char16_t*>(GlobalLock(h))) {
      size_t max = GlobalSize(h) / sizeof(char16_t), n = 0;
      while (n < max && p[n]) ++n;  // never past the block, even without a terminator
      text.assign(p, n);
      GlobalUnlock(h);
    }
  }
  Close();
  return text;
}

void TClipboard::SetAsText(const String& Value) {
  // One unit more for the terminator: "Hi" takes 6 bytes. The clipboard requires a movable block.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (Value.size() + 1) * sizeof(char16_t));
  if (!h) throw std::bad_alloc();
  std::memcpy(GlobalLock(h), Value.c_str(), (Value.size() + 1) * sizeof(char16_t));
  GlobalUnlock(h);
  try {
    SetAsHandle(CF_UNICODETEXT, h);
  } catch (...) {
    GlobalFree(h);
    throw;
  }
}

void TClipboard::Assign(TPersistent* Source) {
  TGraphic* g = dynamic_cast<TGraphic*>(Source);
  // A picture stands for the graphic it holds. With no graphic, or a null Source, the base Assign
  // decides.
  if (auto* p = dynamic_cast<TPicture*>(Source)) g = p->Graphic();
  if (!g) {
    TPersistent::Assign(Source);
    return;
  }
  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  // Done before Open, so a graphic that fails to convert leaves the clipboard unopened and its
  // contents alone.
  g->SaveToClipboardFormat(format, data, palette);
  Open();
  try {
    Adding();
    bool ok = SetClipboardData(format, data) != nullptr;
    if (ok && palette) SetClipboardData(CF_PALETTE, palette);
    if (!ok) {
      // The clipboard did not take the data: it is still ours to free.
      if (format == CF_BITMAP) DeleteObject(data); else GlobalFree(data);
      if (palette) DeleteObject(palette);
      throw EOutOfResources(u"Cannot set clipboard data");
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::AssignTo(TPersistent* Dest) {
  TGraphic* g = dynamic_cast<TGraphic*>(Dest);
  TPicture* pic = dynamic_cast<TPicture*>(Dest);
  if (!g && !pic) {
    TPersistent::AssignTo(Dest);
    return;
  }
  Open();
  try {
    uint16_t found = 0;
    if (pic) {
      // Formats are enumerated in the order they were placed, and the first with a registered
      // graphic class wins.
      for (UINT f = EnumClipboardFormats(0); f && !found; f = EnumClipboardFormats(f)) {
        if (GraphicClassForClipboardFormat(uint16_t(f))) found = uint16_t(f);
      }
    } else {
      // A framework bitmap reads CF_BITMAP; other graphics prefer CF_DIB.
      uint16_t first = dynamic_cast<TBitmap*>(g) ? CF_BITMAP : CF_DIB;
      uint16_t second = first == CF_DIB ? CF_BITMAP : CF_DIB;
      found = IsClipboardFormatAvailable(first) ? first : IsClipboardFormatAvailable(second) ? second : 0;
    }
    if (!found) throw EInvalidGraphic(u"Unsupported clipboard format");
    HANDLE data = GetClipboardData(found);
    HPALETTE palette = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
    if (pic) {
      // Loaded into a new graphic first, so a failed load leaves the picture as it was.
      TGraphic* ng = GraphicClassForClipboardFormat(found)();
      try {
        ng->LoadFromClipboardFormat(found, data, palette);
      } catch (...) {
        delete ng;
        throw;
      }
      pic->SetGraphic(ng);
      delete ng;
    } else {
      g->LoadFromClipboardFormat(found, data, palette);
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
}
