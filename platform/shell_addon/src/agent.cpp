/*
 * Takes a host's crash-reporting settings through the Init, Set and Register calls, keeps them
 * under one mutex and journals each of these calls with its result. Text arguments are read
 * through checking helpers, and a bad one is answered with an error instead of being stored.
 * SetCrashCallback installs the process-wide exception filter, which leads to OnCrash. That writes
 * a dump if Init has stored a record, journals the collected state, runs the callback and ends the
 * process.
 */
#include "agent.h"

#include <chrono>
#include <thread>

#include "crash_dump.h"
#include "journal.h"
#include "readable_memory.h"
#include "winutil/digest.h"
#include "winutil/text.h"

namespace shell_addon {
namespace {

using winutil::WideToUtf8;

constexpr size_t kMaxText = 32768;
// Longest a crash waits for a call of the agent still running on another
// thread before it goes on without the agent's state.
constexpr auto kCrashLockWait = std::chrono::seconds(2);

// The agent's return values for a bad argument.
constexpr int32_t kBadArgument = 87;

// Needs no return value, because OnCrash ends the process.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  Agent::Instance().OnCrash(exception);
}

// Checks each byte before reading it, since the text may end just before unreadable memory. The
// terminator has to be among the first kMaxText bytes: 32767 characters pass, 32768 give nullopt.
std::optional<std::string> ReadNarrow(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string read;
  for (size_t i = 0; i < kMaxText; ++i) {
    if (!IsReadable(text + i, 1)) return std::nullopt;
    if (text[i] == '\0') return read;
    read += text[i];
  }
  return std::nullopt;
}

nlohmann::json RecordJson(const InitRecord& r) {
  return {
      {"handler_path", WideToUtf8(r.handler_path)},
      {"dump_directory", WideToUtf8(r.dump_directory)},
      {"dump_directory_copy", WideToUtf8(r.dump_directory_copy)},
      {"app_id", WideToUtf8(r.app_id)},
      // The crash service's key stays out of the journal: its digest tells
      // keys apart.
      {"app_key_sha256", winutil::Sha256Hex(WideToUtf8(r.app_key), 4)},
      {"app_key_length", r.app_key.size()},
      {"main_version", WideToUtf8(r.main_version)},
      {"package_id", WideToUtf8(r.package_id)},
      {"app_name", WideToUtf8(r.app_name)},
      {"app_name_copy", WideToUtf8(r.app_name_copy)},
      {"build_version", WideToUtf8(r.build_version)},
      {"device_id", WideToUtf8(r.device_id)},
      {"pipe_name", WideToUtf8(r.pipe_name)},
      {"value_104", r.value_104},
      {"value_112", r.value_112},
      {"bytes_116", r.bytes_116},
      {"value_124", r.value_124},
  };
}

}  // namespace

// Never deleted, so a crash while static objects are destroyed at exit still finds a live agent.
Agent& Agent::Instance() {
  static Agent* const agent = new Agent();
  return *agent;
}

// The slot number in the line tells which of the methods below was called.
void Agent::Unused(int slot) { Journal({{"call", "Unused"}, {"slot", slot}}); }
void Agent::Slot1() { Unused(1); }
void Agent::Slot2() { Unused(2); }
void Agent::Slot4() { Unused(4); }
void Agent::Slot5() { Unused(5); }
void Agent::Slot7() { Unused(7); }
void Agent::Slot9() { Unused(9); }
void Agent::Slot12() { Unused(12); }
void Agent::Slot13() { Unused(13); }

int32_t Agent::Init(const void* record) {
  InitRecord read;
  uint32_t bad_field = 0;
  const RecordError error = ReadInitRecord(record, &read, &bad_field);
  nlohmann::json line = {{"call", "Init"}};
  int32_t result = static_cast<int32_t>(error);
  if (error == RecordError::kOk) {
    // Built before `read` is moved from. The line is made in the refusing build too, but there
    // record_ stays unset and a crash writes no dump.
    line["record"] = RecordJson(read);
#ifdef SHELL_ADDON_INIT_FAILS
    result = kInitRefused;
#else
    const std::lock_guard lock(mutex_);
    record_ = std::move(read);
#endif
  } else if (error == RecordError::kUnreadableText) {
    line["bad_field"] = bad_field;
  }
  line["result"] = result;
  Journal(std::move(line));
  return result;
}

int32_t Agent::SetKeyValue(const char* key, const char* value) {
  const auto read_key = ReadNarrow(key);
  const auto read_value = ReadNarrow(value);
  nlohmann::json line = {{"call", "SetKeyValue"}};
  int32_t result = kBadArgument;
  if (read_key && read_value) {
    line["key"] = *read_key;
    line["value"] = *read_value;
    const std::lock_guard lock(mutex_);
    // A repeated key overwrites its earlier value. The lock ends with this block, before the
    // journal is written.
    values_[*read_key] = *read_value;
    result = 0;
  }
  line["result"] = result;
  Journal(std::move(line));
  return result;
}

int32_t Agent::SetPipeKeyValue(const wchar_t* pipe_name, const wchar_t* key, uint32_t key_length,
                               const wchar_t* value, uint32_t value_length) {
  const auto pipe = ReadText(pipe_name, kMaxText);
  const auto read_key = ReadText(key, kMaxText);
  const auto read_value = ReadText(value, kMaxText);
  nlohmann::json line = {{"call", "SetPipeKeyValue"}};
  int32_t result = kBadArgument;
  // The lengths must be those of the texts.
  if (pipe && read_key && read_value && read_key->size() == key_length &&
      read_value->size() == value_length) {
    line["pipe"] = WideToUtf8(*pipe);
    line["key"] = WideToUtf8(*read_key);
    line["value"] = WideToUtf8(*read_value);
    const std::lock_guard lock(mutex_);
    // Keyed by `key` alone, so the same key sent for another pipe replaces the earlier pipe and
    // value.
    pipe_values_[*read_key] = {*pipe, *read_value};
    result = 0;
  }
  // Both lengths go into the line for refused calls too, whereas the texts appear only when
  // accepted.
  line["key_length"] = key_length;
  line["value_length"] = value_length;
  line["result"] = result;
  Journal(std::move(line));
  return result;
}

int32_t Agent::SetSizeLimit(bool enabled, uint32_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    // An enabled limit of 0 bytes stays distinct from no limit, which is nullopt.
    size_limit_ = enabled ? std::optional<uint64_t>(bytes) : std::nullopt;
  }
  Journal({{"call", "SetSizeLimit"}, {"enabled", enabled}, {"bytes", bytes}, {"result", 0}});
  return 0;
}

int32_t Agent::RegisterProcess(uint32_t process_id, const wchar_t* name, uint32_t name_length,
                               const wchar_t* directory, uint32_t directory_length) {
  const auto read_name = ReadText(name, kMaxText);
  const auto read_directory = ReadText(directory, kMaxText);
  nlohmann::json line = {{"call", "RegisterProcess"}, {"process_id", process_id}};
  int32_t result = kBadArgument;
  if (read_name && read_directory && read_name->size() == name_length &&
      read_directory->size() == directory_length) {
    line["name"] = WideToUtf8(*read_name);
    line["directory"] = WideToUtf8(*read_directory);
    const std::lock_guard lock(mutex_);
    registration_ = Registration{process_id, *read_name, *read_directory};
    result = 0;
  }
  line["name_length"] = name_length;
  line["directory_length"] = directory_length;
  line["result"] = result;
  Journal(std::move(line));
  return result;
}

int32_t Agent::SetCrashCallback(void (*callback)(), uintptr_t reserved) {
  bool install = false;
  {
    const std::lock_guard lock(mutex_);
    callback_ = callback;
    // The filter is installed once, by the first non-null callback; the flag is set under the
    // lock, so that two calls at once cannot both install it. Passing null later clears the
    // callback but leaves the filter, and with it the dump, in place.
    install = callback != nullptr && !filter_installed_;
    filter_installed_ = filter_installed_ || install;
  }
  if (install) SetUnhandledExceptionFilter(&OnUnhandledException);
  Journal({{"call", "SetCrashCallback"},
           {"callback", callback != nullptr},
           {"reserved", reserved},
           {"filter_installed", install},
           {"result", 0}});
  return 0;
}

void Agent::OnCrash(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  // A second crash, on another thread or within the handling below, ends the process here rather
  // than entering it again.
  if (crashing_.exchange(true)) TerminateProcess(GetCurrentProcess(), code);

  // Polls every 10 ms, since a thread stuck inside the agent could hold the mutex for good. After
  // 2 seconds the crash goes on without it: the line then has just event, code and thread, and no
  // callback runs.
  std::unique_lock lock(mutex_, std::defer_lock);
  const auto give_up = std::chrono::steady_clock::now() + kCrashLockWait;
  while (!lock.try_lock() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  nlohmann::json line = {{"event", "crash"}, {"code", code}, {"thread", GetCurrentThreadId()}};
  void (*callback)() = nullptr;
  if (lock.owns_lock()) {
    callback = callback_;
    if (record_) {
      const ULONGLONG dump_start = GetTickCount64();
      const DumpOutcome dump =
          WriteCrashDump(exception, record_->dump_directory, record_->app_name, size_limit_);
      line["dump_ms"] = GetTickCount64() - dump_start;
      line["dump"] = WideToUtf8(dump.path);
      line["dump_error"] = dump.error;
      nlohmann::json removed = nlohmann::json::array();
      for (const auto& name : dump.removed) removed.push_back(WideToUtf8(name));
      line["removed"] = std::move(removed);
    }
    nlohmann::json pipe_values = nlohmann::json::array();
    for (const auto& [key, entry] : pipe_values_) {
      pipe_values.push_back({{"pipe", WideToUtf8(entry.pipe)},
                             {"key", WideToUtf8(key)},
                             {"value", WideToUtf8(entry.value)}});
    }
    line["pipe_values"] = std::move(pipe_values);
    if (registration_) {
      line["process"] = {{"process_id", registration_->process_id},
                         {"name", WideToUtf8(registration_->name)},
                         {"directory", WideToUtf8(registration_->directory)}};
    }
    // Released before the callback, which may call the agent again and would otherwise block on
    // the mutex.
    lock.unlock();
  }
  // Journaled before the callback runs, so the crash is on record even if the callback hangs or
  // crashes. The second line shows that it returned.
  Journal(line);
  if (callback != nullptr) {
    callback();
    Journal({{"event", "callback_returned"}, {"code", code}});
  }
  // The exception code becomes the exit code, so an access violation ends the process with
  // 0xC0000005.
  TerminateProcess(GetCurrentProcess(), code);
  // TerminateProcess on the own process does not return; should it fail,
  // nothing else may run either.
  ExitProcess(code);
}

}  // namespace shell_addon
