#include "graphics/PixelIpp.h"

#include <cstring>

#if !defined(_WIN32)
#include "platform/dsp/AggRenderer.h"

extern "C" TAggRenderer* AGG_STDCALL AggCreateInstance();

namespace {

// The linked primitives, found by the names the library exports.
void* LinkedPrimitive(const char* Name) {
#define QV_IPP_LOOKUP(name) \
  if (std::strcmp(Name, #name) == 0) return reinterpret_cast<void*>(&::name);
  IPP_FUNCTION_LIST(QV_IPP_LOOKUP)
#undef QV_IPP_LOOKUP
  if (std::strcmp(Name, "AggCreateInstance") == 0) return reinterpret_cast<void*>(&::AggCreateInstance);
  return nullptr;
}

// Bound by name as the library is, so that a name this table and the list
// disagree on shows up natively too (a null entry).
TIppFunctions BindLinked() {
  TIppFunctions t;
#define QV_IPP_BIND(name) t.name = reinterpret_cast<decltype(t.name)>(LinkedPrimitive(#name));
  IPP_FUNCTION_LIST(QV_IPP_BIND)
#undef QV_IPP_BIND
  t.AggCreateInstance = LinkedPrimitive("AggCreateInstance");
  return t;
}

}  // namespace

const TIppFunctions& PixelIpp() {
  static const TIppFunctions table = BindLinked();
  return table;
}
#else
const TIppFunctions& PixelIpp() { return IppBinding().Functions; }
#endif
