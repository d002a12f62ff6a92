#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "log/log_level.h"
#include "vm/vm_config.h"

namespace vm_test {

// The directory of the running executable (the build's bin directory), with
// a trailing separator.
std::wstring ExecutableDirectory();
// A fresh, empty directory under %TEMP% for this process and call.
std::wstring MakeTempDirectory(const std::wstring& tag);

std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);
std::string ReadFileText(const std::wstring& path);
void WriteFileText(const std::wstring& path, const std::string& text);

// A configuration the simulator accepts; its VM ends when its last handle
// is freed, so no test leaves a worker process behind.
ovm::VmConfig TestConfig();
// The same configuration as a launcher's document.
nlohmann::json TestDocument();

struct LogLine {
  LogLevel level;
  std::string text;
};

// Everything written through LogAdapter, captured from spdlog's default
// logger (which the facade's sink writes to).
class LogCapture {
 public:
  static LogCapture& Instance();
  void Clear();
  std::vector<LogLine> Lines() const;
  std::vector<std::string> Texts() const;
  // Number of captured lines equal to `text`.
  size_t Count(const std::string& text) const;
  bool Has(LogLevel level, const std::string& text) const;
  // Lines that start with `prefix`, in order.
  std::vector<std::string> StartingWith(const std::string& prefix) const;

 private:
  LogCapture();
};

// The simulator's journal of export calls, fault file and new-file-transfer
// setting, all private to this process. Set up before tyvo.dll is loaded.
class Simulator {
 public:
  static Simulator& Instance();

  // Empties the journal, drops every fault and turns new file transfer off.
  void Reset();
  // Every call line since the last Reset; with `call`, only that export's.
  std::vector<nlohmann::json> Calls(const std::string& call = {}) const;
  std::vector<std::string> CallNames() const;
  // Lines that are no call (worker events and the like).
  std::vector<nlohmann::json> Events() const;

  // {"TyvoStartHcsVm": {"error": 1122}, ...}: the "exports" of a fault plan.
  void SetFaults(const nlohmann::json& exports, const nlohmann::json& settings = nlohmann::json::object());
  void SetNewFileTransfer(bool enabled);

  const std::wstring& JournalPath() const { return journal_path_; }
  const std::wstring& FaultsPath() const { return faults_path_; }
  const std::wstring& Directory() const { return dir_; }

 private:
  Simulator();
  ~Simulator();
  std::vector<nlohmann::json> Lines() const;

  std::wstring dir_;
  std::wstring journal_path_;
  std::wstring faults_path_;
  std::wstring registry_root_;
  size_t faults_written_ = 0;
};

// Telemetry events sent through the Reporter, read back from the SDK's spool.
// The Reporter is initialised on a thread of its own, so reports made on a
// test's thread are sent at once.
class ReportSpool {
 public:
  static ReportSpool& Instance();
  void Clear();
  // The parameters of every event with that name since the last Clear.
  std::vector<std::map<std::string, std::string>> Events(const std::string& event) const;

 private:
  ReportSpool();
  ~ReportSpool();
  std::vector<nlohmann::json> Lines() const;
  size_t skipped_ = 0;
};

struct ChildResult {
  bool finished = false;  // ended within the time limit
  uint32_t exit_code = 0;
  std::string output;  // standard output and error
};

// Runs `exe` with `arguments` and this process's environment plus
// `environment` (name, value) overrides; a child still running after
// `timeout_ms` is terminated.
ChildResult RunChild(const std::wstring& exe, const std::wstring& arguments,
                     const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                     uint32_t timeout_ms = 60000);

// Process-wide set-up for tests that drive tyvo.dll: log capture, simulator
// files, Reporter, and LoadTyvo from the bin directory; true when the library
// loaded.
bool PrepareTyvo();

}  // namespace vm_test
