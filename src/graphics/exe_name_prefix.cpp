/*
 * Turns an executable name into a file prefix; without ".exe" it stays unchanged.
 */
#include "graphics/exe_name_prefix.h"

#include "common/replace_all.h"

namespace graphics {

std::wstring GetExeNamePrefix(const std::wstring& exe_name) {
  return ReplaceAll(exe_name, L".exe", L"_");
}

}  // namespace graphics
