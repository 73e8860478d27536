#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/framework/Classes.h"

// The system clipboard. Open and Close nest; every other call opens the
// clipboard for itself when it is not open already. Graphics go on and come
// off it through their clipboard formats (Assign in both directions).
class TClipboard : public TPersistent {
public:
  TClipboard() = default;
  ~TClipboard() override;

  // Raises EOutOfResources when another program holds the clipboard.
  void Open();
  void Close();
  void Clear();
  bool HasFormat(uint16_t Format);
  // The clipboard's own handle for Format (nullptr when absent); valid while open.
  HANDLE GetAsHandle(uint16_t Format);
  // Hands Value to the clipboard (which then owns it), replacing what was there.
  void SetAsHandle(uint16_t Format, HANDLE Value);
  String AsText();
  void SetAsText(const String& Value);

  // A graphic or picture (through its clipboard format), else the source's AssignTo.
  void Assign(TPersistent* Source) override;

protected:
  // Into a graphic or picture: the graphic class registered for the first format present.
  void AssignTo(TPersistent* Dest) override;

private:
  HWND Window();
  void Adding();  // empties the clipboard on the first addition inside one Open
  int32_t FOpenRefs = 0;
  bool FEmptied = false;
  HWND FWindow = nullptr;
};

// The process-wide clipboard object.
TClipboard* Clipboard();
