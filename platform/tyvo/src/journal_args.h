#pragma once

#include <guiddef.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

#include "tyvo/tyvo_api.h"

namespace tyvo_sim::journal_args {

// How the journal shows arguments. Null pointers are JSON null; a text that
// has no NUL within its bound is {"unterminated": <the bounded units>}.
nlohmann::json Handle(uintptr_t value);
template <typename H>
nlohmann::json Handle(H handle) {
  return Handle(reinterpret_cast<uintptr_t>(handle));
}
nlohmann::json Text(const wchar_t* text, size_t capacity);
nlohmann::json Guid(const GUID* guid);
nlohmann::json Disk(const TyvoHcsVmDisk* disk);
nlohmann::json ShareFolder(const TyvoHcsVmShareFolder* folder);
nlohmann::json PciKind(int32_t kind);
nlohmann::json Pointer(const void* pointer);

}  // namespace tyvo_sim::journal_args
