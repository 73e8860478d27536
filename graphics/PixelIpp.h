#pragma once
#include "graphics/IppBinding.h"

// The primitives table the pixel operations call through. On Windows it is
// the process-wide binding of dir_izer2.dll; natively the same table is
// bound by name over the primitives linked into this build, so the drawing
// code is the same in both and runs under the sanitizers. A primitive that
// is missing (no library on Windows) leaves the operation that needs it
// doing nothing.
const TIppFunctions& PixelIpp();
