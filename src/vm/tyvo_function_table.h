#pragma once

#include <windows.h>

#include "tyvo/tyvo_api.h"

namespace ovm {

// One pointer per export of tyvo.dll, named like the export, each null until
// LoadTyvo has fetched it. Filled once on the main thread during start-up,
// before any other thread uses it, and only read afterwards: no lock.
struct TyvoFunctionTable {
#define PIVORA_TYVO_SLOT(result, name, params) name##Fn name = nullptr;
  TYVO_EXPORTS(PIVORA_TYVO_SLOT)
#undef PIVORA_TYVO_SLOT

  // The library stays loaded for the life of the process: the table's
  // pointers and the callbacks registered with it must never dangle, so the
  // module is deliberately never freed.
  HMODULE module_handle = nullptr;
};

// The process-wide table.
TyvoFunctionTable& GetTyvoFunctionTable();

}  // namespace ovm
