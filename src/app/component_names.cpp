/*
 * Turns a component number into a display name and a version text by way of one table, whose rows
 * say where each version comes from. Most rows lead to MultiInst under a fixed component number,
 * while two read the version resource of the running executable. For those the path goes to
 * GetFileVersionStrings, the text to ParseOwnVersion, and the numbers into one of two formats. A
 * failed resource read raises no error: it ends in an empty text or in the default numbers 1, 0
 * and 0.
 */
#include "app/component_names.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <memory>
#include <new>

#include "common/xfmt.h"
#include "corelib/gstring.h"

namespace {

// Size of each version text buffer, terminator included.
constexpr size_t kVersionTextSize = 260;

// Says whose version a component reports, which need not be its own: many rows share the main
// component's.
enum class VersionSource {
  kNone,
  kMain,         // the product's main component
  kComponent2,   // the emulator component
  kComponent13,  // the crate service component
  kOwnSetup,     // this executable, " major.minor.build .0"
  kOwnFourPart,  // this executable, "major.minor.build.fourth"
};

// An empty name does not imply a missing version: row 14 has no name but reports the main version.
struct ComponentInfo {
  const wchar_t* name;
  VersionSource version;
};

// Indexed by ComponentType.
constexpr ComponentInfo kComponents[] = {
    {L"", VersionSource::kNone},
    {L"Pivora", VersionSource::kMain},
    {L"PivoraEmulator", VersionSource::kMain},
    {L"PivoraUpdate", VersionSource::kMain},
    {L"PivoraService", VersionSource::kMain},
    {L"PivoraSetup", VersionSource::kOwnSetup},
    {L"PivoraCrate", VersionSource::kComponent2},
    {L"PivoraVfs", VersionSource::kMain},
    {L"PivoraAssistant", VersionSource::kMain},
    {L"PivoraAssistantToast", VersionSource::kMain},
    {L"PivoraLauncher", VersionSource::kMain},
    {L"PivoraDoctor", VersionSource::kMain},
    {L"PivoraShellMenu", VersionSource::kMain},
    {L"PVACrateSVC", VersionSource::kComponent2},
    {L"", VersionSource::kMain},
    {L"", VersionSource::kMain},
    {L"PivoraVm", VersionSource::kMain},
    {L"", VersionSource::kMain},
    {L"", VersionSource::kComponent13},
    {L"", VersionSource::kNone},
    {L"", VersionSource::kNone},
    {L"", VersionSource::kOwnFourPart},
};

// Gives null outside 0 to 21, the rows of the table. The signed index lets a negative number be
// caught before it is used. Rows must keep their position, as nothing else ties them to a
// ComponentType.
const ComponentInfo* FindComponent(ComponentType type) {
  const auto index = static_cast<int32_t>(type);
  if (index < 0 || index >= static_cast<int32_t>(std::size(kComponents))) {
    return nullptr;
  }
  return &kComponents[index];
}

// The whole version resource of a file, or null.
std::unique_ptr<BYTE[]> ReadVersionInfo(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) {
    return nullptr;
  }
  // With nothrow, a failed allocation ends in the same null as a file without a version resource.
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]);
  if (!data || !GetFileVersionInfoW(file, 0, size, data.get())) {
    return nullptr;
  }
  return data;
}

// Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\FileVersion; the zero
// padding matters, as the block is named with four hex digits for each. A missing key gives an
// empty string.
std::wstring QueryString(const void* data, WORD language, WORD code_page, const wchar_t* key) {
  const std::wstring block =
      xfmt::format(L"\\StringFileInfo\\{:04x}{:04x}\\{}", language, code_page, key);
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data, block.c_str(), reinterpret_cast<void**>(&text), &length) ||
      length == 0 || text == nullptr) {
    return {};
  }
  // text points into data, so a copy is returned. The reported length counts the terminator;
  // wcsnlen stops before it and the cap bounds the read.
  return std::wstring(text, wcsnlen(text, std::min<size_t>(length, kVersionTextSize)));
}

// A null out means the caller does not want this text. Longer texts are cut to 259 characters, so
// the terminator always fits in the buffer of 260.
void CopyOut(const std::wstring& text, wchar_t* out) {
  if (out == nullptr) {
    return;
  }
  const size_t n = std::min(text.size(), kVersionTextSize - 1);
  std::copy_n(text.data(), n, out);
  out[n] = L'\0';
}

// The zeroed buffer makes a failed call return an empty path, which GetFileVersionStrings then
// rejects.
std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The leading numbers of a file version text such as "5.1.300.7".
struct OwnVersion {
  // These defaults stand unless the text holds at least two dots.
  long major = 1;
  long minor = 0;
  long build = 0;
  // What is left of the text once it has been cut at its first ".".
  bool text_left = false;
};

OwnVersion ParseOwnVersion(const std::wstring& text) {
  OwnVersion v;
  if (text.empty()) {
    return v;
  }
  const size_t first = text.find(L'.');
  // npos also differs from 0, so a text without a dot counts as left; only one that starts with a
  // dot does not.
  v.text_left = first != 0;
  if (first == std::wstring::npos) {
    return v;
  }
  const size_t second = text.find(L'.', first + 1);
  if (second == std::wstring::npos) {
    return v;
  }
  const size_t third = text.find(L'.', second + 1);
  v.major = _wtol(text.substr(0, first).c_str());
  v.minor = _wtol(text.substr(first + 1, second - first - 1).c_str());
  v.build = _wtol(
      text.substr(second + 1, third == std::wstring::npos ? std::wstring::npos : third - second - 1)
          .c_str());
  return v;
}

// The third number of the fixed file version (the high half of its least
// significant word), 0 when the fixed version cannot be read.
uint16_t FixedVersionThirdNumber(const std::wstring& file) {
  const auto data = ReadVersionInfo(file.c_str());
  if (!data) {
    return 0;
  }
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return 0;
  }
  // info points into data, so the number is taken out before the buffer is freed.
  return HIWORD(info->dwFileVersionLS);
}

std::string OwnVersionString(VersionSource form) {
  const std::wstring path = OwnPath();
  wchar_t text[kVersionTextSize] = {};
  GetFileVersionStrings(path.c_str(), nullptr, text, nullptr);
  const OwnVersion v = ParseOwnVersion(text);
  const auto major = static_cast<uint16_t>(v.major);
  const auto minor = static_cast<uint16_t>(v.minor);
  const auto build = static_cast<uint32_t>(v.build);
  if (form == VersionSource::kOwnSetup) {
    return xfmt::format(" {}.{}.{} .0", major, minor, build);
  }
  const uint16_t fourth = v.text_left ? FixedVersionThirdNumber(path) : 0;
  return xfmt::format("{}.{}.{}.{}", major, minor, build, fourth);
}

std::string ComponentVersion(int32_t type) {
  return base::gstring::ToUtf8(
      MultiInst::Instance()->GetComponentVersion(static_cast<ComponentType>(type)));
}

}  // namespace

std::wstring GetComponentName(ComponentType type) {
  const ComponentInfo* info = FindComponent(type);
  return info != nullptr ? info->name : L"";
}

// The row's source picks the number that is queried, not the type passed in: type 13 asks for
// component 2, and type 18 for component 13.
std::string GetComponentVersionString(ComponentType type) {
  const ComponentInfo* info = FindComponent(type);
  if (info == nullptr) {
    return {};
  }
  switch (info->version) {
    case VersionSource::kNone:
      return {};
    case VersionSource::kMain:
      return ComponentVersion(1);
    case VersionSource::kComponent2:
      return ComponentVersion(2);
    case VersionSource::kComponent13:
      return ComponentVersion(13);
    case VersionSource::kOwnSetup:
    case VersionSource::kOwnFourPart:
      return OwnVersionString(info->version);
  }
  return {};
}

// A string missing from the resource comes out as an empty text and the result is still 1, so
// callers must check the texts they need.
int GetFileVersionStrings(const wchar_t* file, wchar_t* description, wchar_t* version,
                          wchar_t* product_name) {
  if (file == nullptr || *file == L'\0') {
    return 0;
  }
  const auto data = ReadVersionInfo(file);
  if (!data) {
    return 0;
  }
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  // A table too short for one entry is treated like a missing one.
  if (!VerQueryValueW(data.get(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      translation == nullptr || length < sizeof(Translation)) {
    return 0;
  }
  const WORD language = translation->language;
  const WORD code_page = translation->code_page;
  // All three texts are fetched before the first copy, so no output is written until every early
  // return has been passed.
  const std::wstring texts[] = {
      QueryString(data.get(), language, code_page, L"FileDescription"),
      QueryString(data.get(), language, code_page, L"FileVersion"),
      QueryString(data.get(), language, code_page, L"ProductName"),
  };
  CopyOut(texts[0], description);
  CopyOut(texts[1], version);
  CopyOut(texts[2], product_name);
  return 1;
}
