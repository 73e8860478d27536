/*
 * Fills a table of function pointers by asking a caller-supplied lookup for each name, so any
 * source of symbols can be bound; with an empty lookup every name counts as missing.
 */
#include "graphics/IppBinding.h"

#include <string>

int BindIppFunctions(TIppFunctions& Table, const TIppLookup& Lookup, const TIppDebugOut& DebugOut) {
  int missing = 0;
  auto bind = [&](const char* name) -> void* {
    void* p = Lookup ? Lookup(name) : nullptr;
    if (!p && Lookup) p = Lookup((std::string(IppLegacyPrefix) + name).c_str());
    if (!p) {
      ++missing;
      if (DebugOut) DebugOut(u"IPP function not found: " + Ascii(name));
    }
    return p;
  };
#define QV_IPP_BIND(name) Table.name = reinterpret_cast<decltype(Table.name)>(bind(#name));
  IPP_FUNCTION_LIST(QV_IPP_BIND)
#undef QV_IPP_BIND
  Table.AggCreateInstance = bind("AggCreateInstance");
  return missing;
}
