#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tyvo/tyvo_api.h"

namespace tyvo_test {

// {579FE840-5C10-4692-BA6E-4EC6861050D6}, the id the host gives its VM.
inline constexpr GUID kVmGuid = {0x579FE840, 0x5C10, 0x4692, {0xBA, 0x6E, 0x4E, 0xC6, 0x86, 0x10, 0x50, 0xD6}};
inline constexpr char kVmGuidText[] = "579FE840-5C10-4692-BA6E-4EC6861050D6";

// Every export, fetched by name through the typedefs of the header.
struct TyvoApi {
#define TYVO_TEST_SLOT(result, name, params) name##Fn name = nullptr;
  TYVO_EXPORTS(TYVO_TEST_SLOT)
#undef TYVO_TEST_SLOT

  // Fetches every export of `module`; the names of those missing.
  std::vector<std::string> Fetch(HMODULE module);
};

// The directory of the running executable, with a trailing separator.
std::wstring ExecutableDirectory();

// A private copy of tyvo.dll and vmwp.exe in a fresh directory, loaded with
// its journal and fault file in that directory, so that every sandbox starts
// from a new library state even within one process.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const TyvoApi& Api() const { return api_; }
  const std::wstring& Dir() const { return dir_; }
  std::wstring DllPath() const { return dir_ + L"tyvo.dll"; }
  std::wstring JournalPath() const { return dir_ + L"journal.jsonl"; }

  // Writes the fault file (read again by the library at its next call).
  void WriteFaults(const nlohmann::json& plan) const;
  // Every journal line so far; with `call`, only the lines of that export.
  std::vector<nlohmann::json> Journal(const std::string& call = {}) const;

 private:
  std::wstring dir_;
  HMODULE module_ = nullptr;  // pinned by the library itself once it runs threads
  TyvoApi api_;
};

struct VmOptions {
  bool terminate_on_last_handle_closed = true;
  bool mirrored_network = false;  // network mode 2 instead of the default network
};

// The host's usual configuration sequence up to the runtime worker; fills
// `conf` and `vm`, returning the first failing code (0 when all succeeded).
int32_t BuildRunnableVm(const TyvoApi& api, TyvoConfHandle* conf, TyvoVmHandle* vm, VmOptions options = {});

TyvoHcsVmDisk MakeDisk(const std::wstring& path, uint8_t read_only, uint8_t use_host_io_cache);
TyvoHcsVmShareFolder MakeShare(const std::wstring& name, const std::wstring& path, uint32_t port);

// Process ids of the processes named exactly "vmwp.exe".
std::vector<DWORD> VmwpProcessIds();
bool ProcessExists(DWORD pid);

// Runs tyvo_probe.exe with the arguments and returns its exit code.
DWORD RunProbe(const std::wstring& arguments);

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

std::string ReadFileText(const std::wstring& path);
bool FileExists(const std::wstring& path);
void WriteFileText(const std::wstring& path, const std::string& text);

}  // namespace tyvo_test
