#pragma once

#include <string>

#include "corelib/gstring.h"

namespace cmdline {

// Display names of the value types an option may carry, used in option
// descriptions. Only the types the program declares have a name.
template <typename T>
const char* TypeNameOf() = delete;
template <>
inline const char* TypeNameOf<int>() {
  return "int";
}
template <>
inline const char* TypeNameOf<unsigned long>() {
  return "unsigned long";
}
template <>
inline const char* TypeNameOf<unsigned short>() {
  return "unsigned short";
}

template <typename T>
std::wstring TypeName() {
  return base::gstring::FromUtf8(TypeNameOf<T>());
}

}  // namespace cmdline
