#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "init_record.h"

namespace shell_addon {

// The crash agent that CreateYarrikAgent hands out: one per process, never
// destroyed. The order of its virtual operations is its binary interface;
// the slots without a use here only journal that they were called. Once a
// crash callback is set it installs an unhandled-exception filter; on a
// crash it writes a minidump, journals what it was told, calls the callback
// and ends the process with the exception's code.
class Agent {
 public:
  // Init's answer when the library is built to refuse every record.
  static constexpr int32_t kInitRefused = 16;

  static Agent& Instance();

  virtual void Slot1();
  virtual void Slot2();
  virtual int32_t Init(const void* record);
  virtual void Slot4();
  virtual void Slot5();
  virtual int32_t RegisterProcess(uint32_t process_id, const wchar_t* name, uint32_t name_length,
                                  const wchar_t* directory, uint32_t directory_length);
  virtual void Slot7();
  virtual int32_t SetKeyValue(const char* key, const char* value);
  virtual void Slot9();
  virtual int32_t SetPipeKeyValue(const wchar_t* pipe_name, const wchar_t* key, uint32_t key_length,
                                  const wchar_t* value, uint32_t value_length);
  virtual int32_t SetCrashCallback(void (*callback)(), uintptr_t reserved);
  virtual void Slot12();
  virtual void Slot13();
  virtual int32_t SetSizeLimit(bool enabled, uint32_t bytes);

  // The unhandled-exception filter's body; never returns.
  [[noreturn]] void OnCrash(EXCEPTION_POINTERS* exception);

 private:
  struct PipeValue {
    std::wstring pipe;
    std::wstring value;
  };
  struct Registration {
    uint32_t process_id = 0;
    std::wstring name;
    std::wstring directory;
  };

  Agent() = default;
  ~Agent() = default;
  void Unused(int slot);

  std::mutex mutex_;
  std::optional<InitRecord> record_;               // guarded by mutex_
  std::map<std::string, std::string> values_;      // guarded by mutex_
  std::map<std::wstring, PipeValue> pipe_values_;  // guarded by mutex_: by key
  std::optional<Registration> registration_;       // guarded by mutex_
  std::optional<uint64_t> size_limit_;             // guarded by mutex_
  void (*callback_)() = nullptr;                   // guarded by mutex_
  bool filter_installed_ = false;                  // guarded by mutex_
  // Set by the first crash: a crash inside the callback ends the process.
  std::atomic<bool> crashing_{false};
};

}  // namespace shell_addon
