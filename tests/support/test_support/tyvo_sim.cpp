/*
 * Drives the library purely through two files: the plan setters replace faults.json, and each
 * query reads journal.jsonl afresh. Queries narrow down in layers, from Journal to LinesWith to
 * Calls and Events, and the more specific ones build on those two. Nothing is cached, so two
 * queries can differ while the library is still writing.
 */
#include "test_support/tyvo_sim.h"

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "test_support/files.h"
#include "test_support/text.h"

namespace test_support {

TyvoSim::TyvoSim(const std::wstring& dir, bool journal)
    : faults_path_(dir + L"\\faults.json"),
      journal_path_(dir + L"\\journal.jsonl"),
      journal_(journal) {}

std::vector<std::pair<std::wstring, std::wstring>> TyvoSim::Variables() const {
  return {{kFaultsVariable, faults_path_}, {kJournalVariable, journal_ ? journal_path_ : L""}};
}

void TyvoSim::SetInThisProcess() const {
  for (const auto& [name, value] : Variables()) {
    // A null value removes the variable. Without a journal this also clears a path that an earlier
    // TyvoSim set in this process.
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
}

void TyvoSim::SetPlan(const nlohmann::json& plan) { WritePlanText(plan.dump()); }

void TyvoSim::SetFaults(const nlohmann::json& exports, const nlohmann::json& settings) {
  SetPlan({{"settings", settings}, {"exports", exports}});
}

// The same text "{}" written twice makes files of 3 and then 4 bytes. JSON ignores the trailing
// spaces, so the plan itself stays the same.
void TyvoSim::WritePlanText(const std::string& text) {
  // One more space each time: every plan differs in size from the one
  // before, even when both are written within one tick of the file clock.
  WriteFileText(faults_path_, text + std::string(++plans_written_, ' '));
}

void TyvoSim::ClearFaults() const { DeleteFileW(faults_path_.c_str()); }

std::vector<nlohmann::json> TyvoSim::Journal() const {
  std::vector<nlohmann::json> lines;
  const std::string text = ReadFileText(journal_path_);
  size_t start = 0;
  // Only text up to a line end is taken: for "{}\n{\"ca" the loop yields "{}" and stops with start
  // at 3, leaving the unfinished rest for a later read.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // With exceptions off, a bad line comes back as discarded, so the error below can quote it
    // with its number, counted from 1.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) {
      throw std::runtime_error("journal line " + std::to_string(lines.size() + 1) +
                               " is not JSON: " + line);
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

std::vector<nlohmann::json> TyvoSim::Calls(const std::string& export_name) const {
  return LinesWith("call", export_name);
}

std::vector<std::string> TyvoSim::CallNames() const {
  std::vector<std::string> names;
  for (const auto& line : Calls()) names.push_back(line["call"].get<std::string>());
  return names;
}

size_t TyvoSim::CountCalls(const std::string& export_name) const {
  return Calls(export_name).size();
}

std::vector<nlohmann::json> TyvoSim::Events(const std::string& event) const {
  return LinesWith("event", event);
}

nlohmann::json TyvoSim::LiveHandles(const std::string& when) const {
  // Starts as JSON null, which is what the caller gets without a match. Each later match
  // overwrites it, so the last report wins.
  nlohmann::json found;
  for (const auto& line : Events("live_handles")) {
    if (line.value("when", "") == when) found = line.at("handles");
  }
  return found;
}

std::vector<ConsoleWrite> TyvoSim::ConsoleWrites() const {
  std::vector<ConsoleWrite> writes;
  // The journal gives only the path of each worker's record; the entries are read from that file.
  // They are grouped by worker and not sorted by qpc across workers.
  for (const auto& started : Events("worker_started")) {
    for (const auto& line : ReadLines(Wide(started.value("console_record", "")))) {
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      // A last entry the worker has not finished writing is not there yet.
      if (!entry.is_object()) continue;
      writes.push_back({entry.value("connection", uint64_t{0}), entry.value("qpc", int64_t{0}),
                        entry.value("text", "")});
    }
  }
  return writes;
}

std::string TyvoSim::GuestConsole() const {
  std::string console;
  for (const auto& write : ConsoleWrites()) console += write.text;
  return console;
}

std::optional<int64_t> TyvoSim::CaptureStopQpc() const {
  const auto stops = Events("dmesg_stopping");
  if (stops.empty()) return std::nullopt;
  // An event without "qpc" gives 0, which differs from none: the capture was told to stop, but at
  // no recorded time.
  return stops.front().value("qpc", int64_t{0});
}

std::vector<nlohmann::json> TyvoSim::LinesWith(const char* key, const std::string& value) const {
  std::vector<nlohmann::json> found;
  for (auto& line : Journal()) {
    // An empty value accepts every line that has the key. The contains test has to come first,
    // because line[key] would add a missing key to the object as null.
    if (line.contains(key) && (value.empty() || line[key] == value)) {
      found.push_back(std::move(line));
    }
  }
  return found;
}

void TyvoSim::ClearJournal() const { WriteFileText(journal_path_, ""); }

void TyvoSim::Clear() const {
  ClearJournal();
  ClearFaults();
}

}  // namespace test_support
