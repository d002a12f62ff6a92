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
// roots, its versions and its settings.
class CORELIB_API MultiInst {
 public:
  static MultiInst* Instance();

  // Selects the product and the calling component; every later answer refers
  // to them. Returns false when the product name is empty.
  bool Init(const std::wstring& product, ComponentType type);

  // Directories. with_separator appends a trailing backslash.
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

  std::mutex mutex_;
  std::wstring product_;           // guarded by mutex_
  ComponentType component_ = kComponentPivora;  // guarded by mutex_
};
