/*
 * Steers the simulated library through two files in the temp folder: a fault plan that tests write
 * and a journal of calls that they read back. The single instance deletes both files, publishes
 * their names through environment variables and only then loads the library, an order that has to
 * stay. Listing and counting calls both go through CallLines, which reads the journal afresh each
 * time.
 */
#include "tyvo_sim.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vm/tyvo_loader.h"

namespace ipc_test {
namespace {

std::wstring TempFilePath(const wchar_t* suffix) {
  wchar_t dir[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir, n) + L"pivora-ipc-" + std::to_wstring(GetCurrentProcessId()) + suffix;
}

}  // namespace

std::wstring ExeDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, n);
  // Cuts before the last separator, so C:\bin\t.exe gives C:\bin.
  return full.substr(0, full.find_last_of(L"\\/"));
}

::testing::AssertionResult CalledInOrder(const std::vector<std::string>& calls,
                                         const std::vector<std::string>& expected) {
  // The search resumes just past the previous match: other calls may lie in between, but a name
  // expected twice has to occur twice, so A, A is not found in A, B.
  auto next = calls.begin();
  for (const std::string& name : expected) {
    next = std::find(next, calls.end(), name);
    if (next == calls.end()) {
      std::ostringstream all;
      for (const std::string& call : calls) all << ' ' << call;
      return ::testing::AssertionFailure() << name << " missing or out of order in:" << all.str();
    }
    ++next;
  }
  return ::testing::AssertionSuccess();
}

TyvoSim& TyvoSim::Instance() {
  static TyvoSim sim;
  return sim;
}

TyvoSim::TyvoSim()
    : journal_path_(TempFilePath(L"-journal.jsonl")), faults_path_(TempFilePath(L"-faults.json")) {
  // Windows can reuse a process id, so files left by an earlier run could carry these same names.
  DeleteFileW(journal_path_.c_str());
  DeleteFileW(faults_path_.c_str());
  // The library reads both names once, when it is loaded.
  SetEnvironmentVariableW(L"TYVO_SIM_JOURNAL", journal_path_.c_str());
  SetEnvironmentVariableW(L"TYVO_SIM_FAULTS", faults_path_.c_str());
  if (!ovm::LoadTyvo(ExeDirectory().c_str())) {
    std::fprintf(stderr, "tyvo.dll could not be loaded from the test directory\n");
    std::fflush(stderr);
    std::abort();
  }
}

void TyvoSim::SetFaults(const nlohmann::json& plan) {
  // Each write grows the file by one space, so the library sees a new size
  // even when two plans of the same length follow within one clock tick.
  ++fault_writes_;
  std::ofstream out(std::filesystem::path(faults_path_), std::ios::binary | std::ios::trunc);
  // A plan of 10 bytes written first and then again takes 11 bytes the first time and 12 the
  // second.
  out << plan.dump() << std::string(fault_writes_, ' ');
}

void TyvoSim::ClearFaults() { DeleteFileW(faults_path_.c_str()); }

void TyvoSim::ClearJournal() const {
  std::ofstream truncated(std::filesystem::path(journal_path_), std::ios::binary | std::ios::trunc);
}

std::vector<nlohmann::json> TyvoSim::CallLines() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(std::filesystem::path(journal_path_), std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    // With exceptions off, a malformed or half-written line parses to a discarded value, which
    // is_object() rejects, so the line is skipped.
    auto line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_object() && line.contains("call")) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> TyvoSim::Calls() const {
  std::vector<std::string> names;
  for (const auto& line : CallLines()) names.push_back(line["call"].get<std::string>());
  return names;
}

size_t TyvoSim::CountCalls(const std::string& export_name) const {
  const auto names = Calls();
  return static_cast<size_t>(std::count(names.begin(), names.end(), export_name));
}

}  // namespace ipc_test
