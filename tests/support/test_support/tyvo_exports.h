#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tyvo/tyvo_api.h"

namespace test_support {

// Every export of a loaded tyvo.dll, fetched by name through the typedefs of
// its header.
struct TyvoExports {
#define TEST_SUPPORT_TYVO_SLOT(result, name, params) name##Fn name = nullptr;
  TYVO_EXPORTS(TEST_SUPPORT_TYVO_SLOT)
#undef TEST_SUPPORT_TYVO_SLOT

  // Fetches every export of `module`; the names of those missing.
  std::vector<std::string> Fetch(HMODULE module);
};

}  // namespace test_support
