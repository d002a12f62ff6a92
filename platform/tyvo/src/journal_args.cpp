/*
 * Turns call arguments into JSON values for the journal. Disk and ShareFolder pass their text
 * fields through Text with the size of the field as the bound, so a caller's buffer that lacks its
 * NUL is still shown and not read past its end.
 */
#include "journal_args.h"

#include <fmt/format.h>

#include <cwchar>
#include <string_view>

#include "handle_codec.h"
#include "text.h"
#include "winutil/text.h"

namespace tyvo_sim::journal_args {

using nlohmann::json;

json Handle(uintptr_t value) {
  // Zero stands for no handle and becomes null, as a null pointer does in the functions below.
  if (value == 0) {
    return nullptr;
  }
  return HandleText(value);
}

json Text(const wchar_t* text, size_t capacity) {
  if (text == nullptr) {
    return nullptr;
  }
  if (auto bounded = BoundedText(text, capacity)) {
    return winutil::WideToUtf8(*bounded);
  }
  // Takes exactly capacity units, so the caller must pass the buffer's real size. The nested
  // braces make a JSON object with one member.
  return {{"unterminated", winutil::WideToUtf8(std::wstring_view(text, capacity))}};
}

json Guid(const GUID* guid) {
  if (guid == nullptr) {
    return nullptr;
  }
  return winutil::WideToUtf8(GuidText(*guid));
}

json Disk(const TyvoHcsVmDisk* disk) {
  if (disk == nullptr) {
    return nullptr;
  }
  return {{"path", Text(disk->path, kTyvoPathUnits)},
          {"read_only", disk->read_only},
          {"use_host_io_cache", disk->use_host_io_cache}};
}

json ShareFolder(const TyvoHcsVmShareFolder* folder) {
  if (folder == nullptr) {
    return nullptr;
  }
  return {{"name", Text(folder->name, kTyvoShareNameUnits)},
          {"path", Text(folder->path, kTyvoPathUnits)},
          {"port", folder->port}};
}

json PciKind(int32_t kind) {
  switch (kind) {
    case kTyvoWormholeDevice:
      return "kTyvoWormholeDevice";
    case kTyvoGoldfishFenceSyncDevice:
      return "kTyvoGoldfishFenceSyncDevice";
    case kTyvoAudioDevice:
      return "kTyvoAudioDevice";
    case kTyvoViedoDevice:
      return "kTyvoViedoDevice";
    case kTyvoInputDevice:
      return "kTyvoInputDevice";
    case kTyvoTransferDevice:
      return "kTyvoTransferDevice";
    case kTyvoWormholeGfxstreamDevice:
      return "kTyvoWormholeGfxstreamDevice";
    default:
      // An unknown kind stays a number, so a bad argument of 99 is journaled as 99.
      return kind;
  }
}

json Pointer(const void* pointer) {
  if (pointer == nullptr) {
    return nullptr;
  }
  // Text in upper-case hex: address 255 gives "0xFF".
  return fmt::format("0x{:X}", reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace tyvo_sim::journal_args
