#pragma once

#include <guiddef.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tyvo_sim {

// The NUL-terminated text at `text` when its NUL lies within the first
// `capacity` units; nullopt for a null pointer or a missing NUL. Never reads
// past `capacity` units.
std::optional<std::wstring_view> BoundedText(const wchar_t* text, size_t capacity);

// "579FE840-5C10-4692-BA6E-4EC6861050D6": upper case, no braces.
std::wstring GuidText(const GUID& guid);
bool IsNullGuid(const GUID& guid);

}  // namespace tyvo_sim
