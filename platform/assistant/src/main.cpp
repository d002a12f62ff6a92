// PivoraAssistant.exe: the product's assistant, as far as the VM host starts
// it. It reads its command line with CommandLineToArgvW; each mode is one
// option with one value:
//   --report-process-crash-event <component>   the crash follow-up
// Every run appends one JSON line to the file that PIVORA_ASSISTANT_RECORD
// names (nothing without it): exactly what it received ("command_line", the
// raw text; "args", as read) and what it made of it ("mode", "value", or
// "error"), with "pid" and "exit_code". Exit code 0, or 2 for a command line
// it does not accept. A windowless program: the host starts it shown.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include <nlohmann/json.hpp>

#include "winutil/json_journal.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadCommandLine = 2;

struct Mode {
  const wchar_t* option;
  // Carries out the mode for the option's value; the exit code.
  int (*run)(const std::wstring& value);
};

// The crash follow-up: this stand-in only records that it was asked.
int ReportProcessCrashEvent(const std::wstring& value) {
  return value.empty() ? kExitBadCommandLine : kExitOk;
}

constexpr Mode kModes[] = {
    {L"--report-process-crash-event", ReportProcessCrashEvent},
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* command_line = GetCommandLineW();
  nlohmann::json line = {{"command_line", winutil::WideToUtf8(command_line)}};
  int argc = 0;
  const winutil::UniqueLocal<LPWSTR> argv(CommandLineToArgvW(command_line, &argc));
  nlohmann::json args = nlohmann::json::array();
  for (int i = 0; argv && i < argc; ++i) args.push_back(winutil::WideToUtf8(argv.get()[i]));
  line["args"] = args;

  int exit_code = kExitBadCommandLine;
  const Mode* mode = nullptr;
  if (argc == 3) {
    for (const Mode& candidate : kModes) {
      if (std::wstring(argv.get()[1]) == candidate.option) mode = &candidate;
    }
  }
  if (mode == nullptr) {
    line["error"] = "expected one of the options with its value";
  } else {
    const std::wstring value = argv.get()[2];
    line["mode"] = winutil::WideToUtf8(mode->option + 2);
    line["value"] = winutil::WideToUtf8(value);
    exit_code = mode->run(value);
  }
  line["exit_code"] = exit_code;
  winutil::AppendJsonLine(L"PIVORA_ASSISTANT_RECORD", std::move(line));
  return exit_code;
}
