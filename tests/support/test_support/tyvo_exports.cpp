/*
 * Expands the header's export list into one lookup per slot; a missing export leaves its slot null
 * and the rest are still fetched.
 */
#include "test_support/tyvo_exports.h"

namespace test_support {

std::vector<std::string> TyvoExports::Fetch(HMODULE module) {
  std::vector<std::string> missing;
#define TEST_SUPPORT_TYVO_FETCH(result, name, params)                                        \
  name = reinterpret_cast<name##Fn>(reinterpret_cast<void*>(GetProcAddress(module, #name))); \
  if (name == nullptr) missing.push_back(#name);
  TYVO_EXPORTS(TEST_SUPPORT_TYVO_FETCH)
#undef TEST_SUPPORT_TYVO_FETCH
  return missing;
}

}  // namespace test_support
