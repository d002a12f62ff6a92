#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tyvo_sim {

// Handles are not addresses: each carries a tag, its kind and an id that is
// never reused, so a stale, forged or wrong-kind handle is recognised without
// touching memory. Ids count from 1 per kind.
enum class HandleKind : uint8_t { kConf = 1, kVm = 2, kDmesg = 3, kForwarder = 4 };

uintptr_t EncodeHandle(HandleKind kind, uint32_t id);
std::optional<uint32_t> DecodeHandle(HandleKind kind, uintptr_t value);

// "conf#1", "vm#2", ...; a value that is no handle of ours reads "0x..." and
// null reads "null".
std::string HandleText(uintptr_t value);

template <typename Handle>
uintptr_t HandleValue(Handle handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace tyvo_sim
