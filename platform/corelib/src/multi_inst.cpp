/*
 * Resolves where one product keeps its files and registry data, and reads its settings from there.
 * Init stores the product name under a mutex; until then a default name is used, and the per-user
 * folders and registry roots are built from whichever name is current. Three environment variables
 * take precedence over the usual locations and are looked up again at each call. The setting
 * getters share one path: GetComponentRegRoot names the key, SettingNumber or SettingText reads it
 * under HKLM, and the getter narrows or converts the result.
 */
#include "corelib/multi_inst.h"

#include <windows.h>
#include <shlobj.h>

#include "corelib/directory.h"
#include "corelib/gstring.h"
#include "corelib/reg.h"
#include "paths.h"
#include "winutil/environment.h"
#include "winutil/module.h"

namespace {

constexpr wchar_t kDefaultProduct[] = L"Pivora";
constexpr wchar_t kRootEnv[] = L"PIVORA_ROOT";
constexpr wchar_t kDataRootEnv[] = L"PIVORA_DATA_ROOT";
constexpr wchar_t kRegRootEnv[] = L"PIVORA_REG_ROOT";

// Settings under HKLM\<registry root>.
constexpr wchar_t kMainVersionValue[] = L"MainVersion";
constexpr wchar_t kVersionValue[] = L"Version";
constexpr wchar_t kLumetDebugModeValue[] = L"LumetDebugMode";
constexpr wchar_t kNewFileTransferValue[] = L"NewFileTransfer";
constexpr wchar_t kChannelValue[] = L"Channel";
constexpr wchar_t kClientTypeValue[] = L"ClientType";
constexpr wchar_t kImageTypeValue[] = L"ImageType";
constexpr wchar_t kExperimentIdValue[] = L"ExperimentId";
constexpr wchar_t kInstallSourceValue[] = L"InstallSource";
constexpr wchar_t kFromSourceValue[] = L"FromSource";

// The directory that holds corelib.dll.
std::wstring LibraryDirectory() {
  const HMODULE self = winutil::ThisModule();
  if (self == nullptr) return {};
  // The module's own file name is used, not the executable's, so a host program in another folder
  // doesn't change the result.
  return corelib::ParentPath(winutil::ModuleFileName(self));
}

std::wstring LocalAppData() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    return {};
  }
  return path;
}

std::wstring TempPath() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // On a short buffer GetTempPathW returns the size it needs, which is above MAX_PATH here; the
  // buffer then holds no usable path.
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(buffer, n);
}

// Sub-folder of a temporary / application-data root per AppdataDirectoryType;
// false for an unknown type.
bool SubFolder(int32_t type, std::wstring& sub) {
  switch (type) {
    case kAppdataRoot:
      sub.clear();
      return true;
    case kAppdataTelemetry:
      sub = L"Telemetry";
      return true;
    default:
      return false;
  }
}

// The root joined with the type's sub-folder, created; empty on failure.
std::wstring MakeTypedDirectory(const std::wstring& root, int32_t type, bool with_separator) {
  std::wstring sub;
  // An empty root means the caller found no base folder. Stopping here keeps JoinPath from turning
  // it into a relative path such as "Telemetry".
  if (root.empty() || !SubFolder(type, sub)) return {};
  const std::wstring dir = sub.empty() ? root : corelib::JoinPath(root, sub);
  if (!base::directory::EnsureDirectory(dir)) return {};
  return corelib::WithSeparator(dir, with_separator);
}

const wchar_t* OaidValueName(constants::OaidTypeConst type) {
  switch (type) {
    case constants::kOaidWin:
      return L"OaidWin";
    case constants::kOaidPc:
      return L"OaidPc";
    case constants::kOaidMobile:
      return L"OaidMobile";
    case constants::kOaidPcOld:
      return L"OaidPcOld";
  }
  // Reached for a number outside the listed types; GetOaid turns the null into an empty id.
  return nullptr;
}

}  // namespace

MultiInst* MultiInst::Instance() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together.
  static MultiInst instance;
  return &instance;
}

bool MultiInst::Init(const std::wstring& product, ComponentType type) {
  // A refused call leaves the earlier product and component in place.
  if (product.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  product_ = product;
  component_ = type;
  return true;
}

std::wstring MultiInst::Product() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so a later Init can't change the text in the caller's
  // hands. Don't call this with mutex_ held: it isn't recursive.
  return product_.empty() ? std::wstring(kDefaultProduct) : product_;
}

std::wstring MultiInst::GetComponentInstallRoot(ComponentType, bool with_separator) {
  std::wstring root = winutil::EnvironmentVariable(kRootEnv);
  // Without the override, the folder of this library is the install root, whatever component is
  // asked for.
  if (root.empty()) root = LibraryDirectory();
  return corelib::WithSeparator(root, with_separator);
}

std::wstring MultiInst::GetCurrentComponentDirectory(ComponentType type, bool with_separator) {
  return GetComponentInstallRoot(type, with_separator);
}

std::wstring MultiInst::GetTempOskvarDirectory(int32_t type, bool with_separator) {
  const std::wstring data_root = winutil::EnvironmentVariable(kDataRootEnv);
  // The override replaces the product name as well: with a data root of D:\t the folder is
  // D:\t\Temp, and Product() isn't consulted.
  const std::wstring root = data_root.empty() ? corelib::JoinPath(TempPath(), Product())
                                              : corelib::JoinPath(data_root, L"Temp");
  return MakeTypedDirectory(root, type, with_separator);
}

std::wstring MultiInst::GetAppdataOskvarDirectory(int32_t type, bool with_separator) {
  const std::wstring data_root = winutil::EnvironmentVariable(kDataRootEnv);
  std::wstring root;
  if (!data_root.empty()) {
    root = corelib::JoinPath(data_root, L"AppData");
  } else {
    const std::wstring local = LocalAppData();
    // When the folder lookup fails, root stays empty and MakeTypedDirectory reports the failure;
    // joining would give the bare product name, a relative path.
    if (!local.empty()) root = corelib::JoinPath(local, Product());
  }
  return MakeTypedDirectory(root, type, with_separator);
}

// Gives a key path without a hive, so callers choose the hive themselves, as Duration does. The
// settings component owns the root itself and the others get a numbered key below it: for product
// Pivora, number 3 gives Software\Pivora\Components\3.
std::wstring MultiInst::GetComponentRegRoot(ComponentType type) {
  std::wstring root = winutil::EnvironmentVariable(kRegRootEnv);
  if (root.empty()) root = L"Software\\" + Product();
  // The override may end in a backslash; trimming it keeps the suffixes added here and by callers
  // from producing a double one.
  root = corelib::WithSeparator(root, false);
  if (type == kComponentSettings) return root;
  return root + L"\\Components\\" + std::to_wstring(static_cast<int32_t>(type));
}

std::wstring MultiInst::GetOskvarEnvRegRoot() {
  return GetComponentRegRoot(kComponentSettings) + L"\\OskvarEnv";
}

std::wstring MultiInst::GetComponentVersion(ComponentType type) {
  // Only the main component can fall back on the version built into this library; the others
  // report empty text when nothing is registered.
  const std::wstring def = type == kComponentPivora ? std::wstring(PIVORA_BUILD_VERSION) : L"";
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, GetComponentRegRoot(type), kVersionValue, def,
                             false);
}

std::wstring MultiInst::GetMainVersion() {
  // Falls back in steps: MainVersion, then the main component's Version, then the built-in
  // version. The fallback is an argument, so it is read even when MainVersion exists. A
  // MainVersion stored as empty text is returned as it is.
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, GetComponentRegRoot(kComponentSettings),
                             kMainVersionValue, GetComponentVersion(kComponentPivora), false);
}

// Reads the registry at each call, so a changed setting takes effect without a restart. A value of
// another type counts as absent and gives def.
uint64_t MultiInst::SettingNumber(const wchar_t* name, uint64_t def) {
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, GetComponentRegRoot(kComponentSettings), name,
                             def);
}

std::wstring MultiInst::SettingText(const wchar_t* name) {
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, GetComponentRegRoot(kComponentSettings), name, L"",
                             false);
}

bool MultiInst::GetLumetDebugMode() { return SettingNumber(kLumetDebugModeValue, 0) != 0; }

bool MultiInst::IsNewFileTransferEnabled() { return SettingNumber(kNewFileTransferValue, 0) != 0; }

uint32_t MultiInst::GetChannel() { return static_cast<uint32_t>(SettingNumber(kChannelValue, 0)); }

int32_t MultiInst::GetClientType() {
  // The default narrows from UINT64_MAX to 0xFFFFFFFF and then to -1, so an absent client type
  // reads as -1 while a stored 0 stays 0.
  return static_cast<int32_t>(static_cast<uint32_t>(SettingNumber(kClientTypeValue, UINT64_MAX)));
}

int32_t MultiInst::GetImageType() {
  return static_cast<int32_t>(static_cast<uint32_t>(SettingNumber(kImageTypeValue, 0)));
}

std::string MultiInst::GetExperimentId() {
  return base::gstring::ToUtf8(SettingText(kExperimentIdValue));
}

std::wstring MultiInst::GetInstallSource() { return SettingText(kInstallSourceValue); }

std::string MultiInst::GetFromSource() {
  return base::gstring::ToUtf8(SettingText(kFromSourceValue));
}

std::string MultiInst::GetOaid(constants::OaidTypeConst type) {
  const wchar_t* name = OaidValueName(type);
  if (name == nullptr) return {};
  return base::gstring::ToUtf8(SettingText(name));
}
