/*
 * Packs a kind and an id into one tagged number and unpacks it by comparing bits, without looking
 * anything up.
 */
#include "handle_codec.h"

#include <fmt/format.h>

namespace tyvo_sim {

namespace {

constexpr uintptr_t kTag = uintptr_t{0x7E5A} << 48;
constexpr uintptr_t kTagMask = uintptr_t{0xFFFF} << 48;

const char* KindName(uint8_t kind) {
  switch (static_cast<HandleKind>(kind)) {
    case HandleKind::kConf:
      return "conf";
    case HandleKind::kVm:
      return "vm";
    case HandleKind::kDmesg:
      return "dmesg";
    case HandleKind::kForwarder:
      return "fwd";
  }
  return nullptr;
}

}  // namespace

uintptr_t EncodeHandle(HandleKind kind, uint32_t id) {
  // The tag fills bits 48 to 63, the kind starts at bit 32 and the id is the low half: kVm with id
  // 2 gives 0x7E5A000200000002.
  return kTag | (uintptr_t{static_cast<uint8_t>(kind)} << 32) | id;
}

std::optional<uint32_t> DecodeHandle(HandleKind kind, uintptr_t value) {
  // All 16 bits above the id are compared, so kind bits 0x0102 do not pass for kVm.
  if ((value & kTagMask) != kTag || ((value >> 32) & 0xFFFF) != static_cast<uint8_t>(kind)) {
    return std::nullopt;
  }
  auto id = static_cast<uint32_t>(value);
  if (id == 0) {
    return std::nullopt;
  }
  return id;
}

std::string HandleText(uintptr_t value) {
  if (value == 0) {
    return "null";
  }
  auto kind = static_cast<uint8_t>(value >> 32);
  const char* name = KindName(kind);
  if ((value & kTagMask) == kTag && ((value >> 32) & 0xFFFF) == kind && name != nullptr &&
      static_cast<uint32_t>(value) != 0) {
    return fmt::format("{}#{}", name, static_cast<uint32_t>(value));
  }
  return fmt::format("0x{:X}", value);
}

}  // namespace tyvo_sim
