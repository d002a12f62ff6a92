#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "corelib/export.h"

// Component numbers of the product. Directories, registry roots and versions
// are looked up per component; 0 selects the machine-wide settings.
enum ComponentType : int32_t {
  kComponentSettings = 0,
  kComponentPivora = 1,
  kComponentEmulator = 2,
  kComponentOskvarVm = 16,
};

// Kinds of per-user application-data and temporary directories.
enum AppdataDirectoryType : int32_t {
  kAppdataRoot = 0,
  kAppdataTelemetry = 4,
};

namespace constants {
enum OaidTypeConst : int32_t {
  kOaidWin = 1,
  kOaidPc = 2,
  kOaidMobile = 3,
  kOaidPcOld = 4,
};
}  // namespace constants

// The process-wide product context: where the product lives, its registry
// roots, its versions and its settings. Nothing is cached: every answer reads
// the environment and the registry again, so a change shows at once.
//
// Layout (environment overrides in brackets, each ignored when empty):
// - install root = component directory of every type: [PIVORA_ROOT] or the
//   directory that holds corelib.dll. Versioned helpers of a component live in
//   <install root>\<GetComponentVersion(type)>\ (e.g. PivoraAssistant.exe).
// - temporary directory: [PIVORA_DATA_ROOT]\Temp or %TEMP%\<product>;
//   application data: [PIVORA_DATA_ROOT]\AppData or %LOCALAPPDATA%\<product>.
//   Type 0 is the root itself, type 4 its "Telemetry" sub-folder; other types
//   give an empty path. Both are created when asked for; empty on failure.
// - registry root R: [PIVORA_REG_ROOT] or "Software\<product>". Component 0 is
//   R itself (machine-wide settings), component t is R\Components\<t>, the
//   VM environment root is R\OskvarEnv.
// - versions: REG_SZ "Version" under HKLM\<component root>; component 1
//   defaults to the build's version, the others to "". Main version: REG_SZ
//   "MainVersion" under HKLM\R, default the version of component 1.
// - settings under HKLM\R, defaults in brackets: LumetDebugMode (0: off),
//   NewFileTransfer (0: off), Channel (0), ClientType (-1: none), ImageType (0),
//   and the texts ExperimentId, InstallSource, FromSource, OaidWin, OaidPc,
//   OaidMobile, OaidPcOld (all ""). Numbers may be REG_DWORD or REG_QWORD.
// The product is "Pivora" until Init names another one.
class CORELIB_API MultiInst {
 public:
  static MultiInst* Instance();

  // Selects the product and the calling component; every later answer refers
  // to them. Returns false when the product name is empty.
  bool Init(const std::wstring& product, ComponentType type);

  // Directories. with_separator appends a trailing backslash; without it the
  // path has no trailing separator.
  std::wstring GetCurrentComponentDirectory(ComponentType type, bool with_separator);
  std::wstring GetComponentInstallRoot(ComponentType type, bool with_separator);
  // Created when missing; exists and is writable on success.
  std::wstring GetTempOskvarDirectory(int32_t type, bool with_separator);
  std::wstring GetAppdataOskvarDirectory(int32_t type, bool with_separator);

  // Registry key paths without hive.
  std::wstring GetComponentRegRoot(ComponentType type);
  std::wstring GetOskvarEnvRegRoot();

  // Versions and settings; documented defaults when nothing is stored.
  std::wstring GetMainVersion();
  std::wstring GetComponentVersion(ComponentType type);
  bool GetLumetDebugMode();
  bool IsNewFileTransferEnabled();
  uint32_t GetChannel();
  int32_t GetClientType();  // -1: none
  int32_t GetImageType();
  std::string GetExperimentId();
  std::wstring GetInstallSource();
  std::string GetFromSource();
  std::string GetOaid(constants::OaidTypeConst type);  // stored (encoded) text

 private:
  MultiInst() = default;
  MultiInst(const MultiInst&) = delete;
  MultiInst& operator=(const MultiInst&) = delete;

  std::wstring Product();
  uint64_t SettingNumber(const wchar_t* name, uint64_t def);
  std::wstring SettingText(const wchar_t* name);

  std::mutex mutex_;
  std::wstring product_;                        // guarded by mutex_
  ComponentType component_ = kComponentPivora;  // guarded by mutex_
};
