#include "graphics/IppBinding.h"
#include "graphics/RendererBinding.h"

// On Windows the renderer lives in dir_izer2.dll and is reached only through
// the name the library binding looked up; the plugin never links it.
TAggCreateInstance BoundRendererFactory() {
  return reinterpret_cast<TAggCreateInstance>(IppBinding().Functions.AggCreateInstance);
}
