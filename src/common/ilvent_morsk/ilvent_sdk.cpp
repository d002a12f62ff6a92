/*
 * Loads ilvent.dll on first use, starts it through its export "a1" and fetches the id through "b".
 * Init runs Load under init_mutex_ and publishes both results through atomics, which GetId reads
 * under its own mutex. A GetId that comes before a successful Init therefore returns the empty
 * buffer, and a later call asks the library.
 */
#include "common/ilvent_morsk/ilvent_sdk.h"

#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "common/ilvent_morsk/json_text.h"
#include "common/win/handles.h"
#include "common/win/module_export.h"

namespace {

// The SDK's application key: a build-time setting, handed to the SDK only.
constexpr char kIlventAppKey[] = PIVORA_ILVENT_APP_KEY;

constexpr wchar_t kLibraryName[] = L"ilvent.dll";
constexpr size_t kPathCapacity = 1024;

using StartFn = int32_t (*)(const char* app_key, int32_t zero, const char* empty1,
                            const char* parameters, const char* empty2, bool option);
using IdFn = int32_t (*)(const char* app_key, char* buffer, int32_t size);

// Never deleted, so no destructor runs at exit while another thread may still be using the object.
IlventSdk* const g_ilvent_sdk = new IlventSdk();

}  // namespace

IlventSdk& IlventSdk::Instance() { return *g_ilvent_sdk; }

HMODULE IlventSdk::Load(uint32_t* error, const wchar_t* directory) {
  // A retry after a refused start gets the module already held, and its directory is then ignored,
  // even a null one.
  if (HMODULE loaded = module_.load()) {
    *error = kOk;
    return loaded;
  }
  if (directory == nullptr) {
    *error = kNoDirectory;
    return nullptr;
  }
  wchar_t path[kPathCapacity] = {};
  if (*directory != L'\0') {
    // The zero fill and the limit of 1023 characters keep a terminator in place, which wcsncpy
    // does not write when the directory is that long or longer.
    wcsncpy(path, directory, kPathCapacity - 1);
  } else {
    if (GetModuleFileNameW(nullptr, path, kPathCapacity) == 0) {
      *error = kNoExecutableName;
      return nullptr;
    }
    wchar_t* last_backslash = wcsrchr(path, L'\\');
    if (last_backslash == nullptr) {
      *error = kNoBackslash;
      return nullptr;
    }
    *last_backslash = L'\0';
  }
  // A path too long to take the file name cannot reach the library; without
  // this test the directory itself would be loaded.
  if (!PathAppendW(path, kLibraryName) || !PathFileExistsW(path)) {
    *error = kNoLibrary;
    return nullptr;
  }
  win::UniqueModule module(LoadLibraryW(path));
  if (!module) {
    *error = kLoadFailed;
    return nullptr;
  }
  // Kept loaded for the life of the process.
  const HMODULE kept = module.Release();
  module_.store(kept);
  *error = kOk;
  return kept;
}

uint32_t IlventSdk::Init(std::map<std::string, std::string> parameters, bool option,
                         const wchar_t* directory) {
  const std::lock_guard lock(init_mutex_);
  if (initialised_.load()) return kOk;
  uint32_t error = kOk;
  const HMODULE module = Load(&error, directory);
  if (error != kOk) return error;
  const auto start = win::GetExport<StartFn>(module, "a1");
  if (start == nullptr) return kNoStartExport;
  // No parameters means the empty text here, whereas MapToJsonText would give "{}" for an empty
  // map.
  const std::string json = parameters.empty() ? std::string() : MapToJsonText(parameters);
  if (start(kIlventAppKey, 0, "", json.c_str(), "", option) != 0) return kStartRefused;
  app_key_ = kIlventAppKey;
  initialised_.store(true);
  return kOk;
}

const char* IlventSdk::GetId() {
  const std::lock_guard lock(get_mutex_);
  const HMODULE module = module_.load();
  if (initialised_.load() && id_buffer_[0] == '\0' && module != nullptr) {
    if (const auto issue = win::GetExport<IdFn>(module, "b")) {
      // Filled in a local buffer first, so that a refused call leaves id_buffer_ empty and the
      // next GetId asks again.
      char id[kIdBufferSize] = {};
      if (issue(app_key_.c_str(), id, static_cast<int32_t>(kIdBufferSize)) == 0) {
        std::memcpy(id_buffer_, id, kIdBufferSize);
      }
    }
  }
  return id_buffer_;
}
