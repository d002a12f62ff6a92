/*
 * Loads tyvo.dll, fills the process-wide function table by export name, and supplies the two
 * callbacks that carry the library's log lines and reports into the program's own log and
 * reporter. LoadTyvo stops at the first missing export and leaves the later slots null, so the
 * table is ready for use only after it has returned true.
 */
#include "vm/tyvo_loader.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include "corelib/gstring.h"
#include "log/log_adapter.h"
#include "report/reporter.h"
#include "vm/tyvo_function_table.h"

namespace ovm {
namespace {

// Stores the export in its slot; false when the library lacks it.
template <typename Fn>
bool Fetch(HMODULE module, const char* name, Fn& slot) {
  FARPROC address = GetProcAddress(module, name);
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
  if (address == nullptr) {
    LogAdapter::Instance().Log(LogLevel::kError, "Failed to retrieve proc address from tyvo: {}",
                               name);
    return false;
  }
  return true;
}

// The library's texts may be null; they are logged and reported as empty.
const wchar_t* TextOrEmpty(const wchar_t* text) { return text != nullptr ? text : L""; }

}  // namespace

bool LoadTyvo(const wchar_t* dir) {
  const std::wstring path = (std::filesystem::path(dir) / L"tyvo.dll").wstring();
  TyvoFunctionTable& table = GetTyvoFunctionTable();
  table.module_handle = LoadLibraryW(path.c_str());
  if (table.module_handle == nullptr) {
    LogAdapter::Instance().Log(LogLevel::kError, L"Failed to load tyvo.dll from: {}", path);
    return false;
  }
// Expands once for each entry of TYVO_EXPORTS: #name is the text looked up and table.name the slot
// it fills. The table declares its slots from the same list, so a new entry is declared and
// fetched together.
#define PIVORA_TYVO_FETCH(result, name, params) \
  if (!Fetch(table.module_handle, #name, table.name)) return false;
  TYVO_EXPORTS(PIVORA_TYVO_FETCH)
#undef PIVORA_TYVO_FETCH
  return true;
}

void OnTyvoLog(uint32_t level, const wchar_t* text) {
  LogLevel log_level = LogLevel::kDebug;
  // The test comes before the cast so that no number outside the range becomes a LogLevel: 2 is
  // kept, while 0 or 4 ends up as debug.
  if (level >= static_cast<uint32_t>(LogLevel::kError) &&
      level <= static_cast<uint32_t>(LogLevel::kInfo)) {
    log_level = static_cast<LogLevel>(level);
  }
  LogAdapter::Instance().Log(log_level, L"{}", TextOrEmpty(text));
}

void OnTyvoReport(uint32_t code, const wchar_t* text) {
  const wchar_t* shown = TextOrEmpty(text);
  const oskvar_report::ReportParams params = {
      {"code", std::to_string(code)},
      {"reports", base::gstring::ToUtf8(shown)},
  };
  oskvar_report::Reporter::Instance().Report("tyvo_report", params);
  LogAdapter::Instance().Log(LogLevel::kInfo, L"Report code: {}, {}", code, shown);
}

}  // namespace ovm
