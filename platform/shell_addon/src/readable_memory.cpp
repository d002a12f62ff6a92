/*
 * Probes memory with VirtualQuery, region by region, and builds a text copy from characters that
 * passed the probe.
 */
#include "readable_memory.h"

#include <windows.h>

#include <cstdint>

namespace shell_addon {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool IsReadable(const void* address, size_t size) {
  if (address == nullptr) return false;
  auto at = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = at + size;
  // A range that wraps past the top of the address space is refused.
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) == 0) return false;
    if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 ||
        (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
      return false;
    }
    // Jumps to the next region: from 0x1800 with end 0x2800, a region from 0x1000 to 0x3000 needs
    // one query.
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

std::optional<std::wstring> ReadText(const wchar_t* text, size_t max_chars) {
  if (text == nullptr) return std::nullopt;
  std::wstring read;
  // The terminator counts towards max_chars: with 4, "abc" is returned but "abcd" gives nullopt.
  for (size_t i = 0; i < max_chars; ++i) {
    // Each character is checked: the text may end right before a page that
    // is not readable.
    if (!IsReadable(text + i, sizeof(wchar_t))) return std::nullopt;
    if (text[i] == L'\0') return read;
    read += text[i];
  }
  return std::nullopt;
}

}  // namespace shell_addon
