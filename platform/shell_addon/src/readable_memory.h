#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace shell_addon {

// Whether `size` bytes from `address` lie in committed, readable memory, so
// that a caller's pointer can be read without faulting.
bool IsReadable(const void* address, size_t size);

// The zero-terminated UTF-16 text at `text` when it is readable up to its
// terminator within `max_chars` characters; nullopt for a null pointer,
// unreadable memory or a missing terminator.
std::optional<std::wstring> ReadText(const wchar_t* text, size_t max_chars);

}  // namespace shell_addon
