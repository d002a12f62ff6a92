#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The device-id SDK ilvent.dll, loaded at run time from a directory and kept
// loaded: "a1" starts it once, "b" issues the device id, which is kept once
// it has been given.
class IlventSdk {
 public:
  static constexpr size_t kIdBufferSize = 70;

  // Results of Load and Init.
  enum Error : uint32_t {
    kOk = 0,
    kNoExecutableName = 1,  // Load: the executable's file name could not be read
    kNoBackslash = 2,       // Load: the executable's path holds no backslash
    kNoLibrary = 3,         // Load: ilvent.dll is not in the directory
    kLoadFailed = 4,        // Load: LoadLibraryW failed
    kNoStartExport = 5,     // Init: the export "a1" is missing
    kStartRefused = 6,      // Init: "a1" answered non-zero
    kNoDirectory = 7,       // Load: the directory pointer is null
  };

  // The process-wide SDK: made during static initialisation, never freed.
  static IlventSdk& Instance();

  // Tests make SDK objects of their own; the program uses Instance().
  IlventSdk() = default;
  IlventSdk(const IlventSdk&) = delete;
  IlventSdk& operator=(const IlventSdk&) = delete;

  // Loads ilvent.dll from `directory` (the empty text: the executable's
  // directory) unless it is loaded already; *error gets the result. The
  // module, null on failure. Init calls it under its lock; on its own it must
  // not run beside Init.
  HMODULE Load(uint32_t* error, const wchar_t* directory);

  // Starts the SDK once: "a1" with the app key, the parameters as JSON text
  // (the empty text for none) and `option`. 0 once started; a loaded library
  // stays loaded whatever the result, for the next attempt.
  uint32_t Init(std::map<std::string, std::string> parameters, bool option,
                const wchar_t* directory);

  // The id buffer (never null; empty while its first byte is 0). Asks "b"
  // while the SDK is started and the buffer is still empty; once filled it
  // is never asked again. The buffer's bytes change only inside GetId, so a
  // caller reads them while no other GetId runs.
  const char* GetId();

 private:
  std::mutex init_mutex_;
  std::mutex get_mutex_;
  // Written under init_mutex_; atomic because GetId reads them under
  // get_mutex_ only. app_key_ is written before initialised_ is set and read
  // only once it is.
  std::atomic<bool> initialised_{false};
  std::atomic<HMODULE> module_{nullptr};
  std::string app_key_;
  char id_buffer_[kIdBufferSize] = {};  // guarded by get_mutex_
};
