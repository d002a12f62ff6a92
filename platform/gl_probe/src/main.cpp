// gl_probe.exe: the product's OpenGL demo checker, as far as the VM host
// starts it: without arguments, hidden, in the component directory; the host
// keeps only its exit code.
//
// Settings, from "gl_probe.json" beside the executable (absent or unreadable:
// the defaults):
//   {"exit_code": <32-bit number, default 0>, "never_end": <bool, default false>}
// With never_end it records its run and then waits for ever.
//
// Every run appends one JSON line to the file that PIVORA_GL_PROBE_JOURNAL
// names (nothing without it): "args" (as CommandLineToArgvW reads the command
// line, the program's name included), "directory" (the working directory),
// "show" (the show state it was started with, -1 when none was given),
// "exit_code" and "never_end", with "pid".
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "winutil/json_journal.h"
#include "winutil/module.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace {

nlohmann::json ReadSettings() {
  std::wstring path = winutil::ModuleFileName(nullptr);
  path = path.substr(0, path.rfind(L'\\') + 1) + L"gl_probe.json";
  std::ifstream file{std::filesystem::path(path)};
  if (!file) return nlohmann::json::object();
  nlohmann::json settings = nlohmann::json::parse(file, nullptr, false);
  return settings.is_object() ? settings : nlohmann::json::object();
}

std::wstring CurrentDirectory() {
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const nlohmann::json settings = ReadSettings();
  const auto exit_code = settings.value("exit_code", static_cast<int64_t>(0));
  const bool never_end = settings.value("never_end", false);

  int argc = 0;
  const winutil::UniqueLocal<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  nlohmann::json args = nlohmann::json::array();
  for (int i = 0; argv && i < argc; ++i) args.push_back(winutil::WideToUtf8(argv.get()[i]));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : -1;
  winutil::AppendJsonLine(L"PIVORA_GL_PROBE_JOURNAL",
                          {{"args", args},
                           {"directory", winutil::WideToUtf8(CurrentDirectory())},
                           {"show", show},
                           {"exit_code", exit_code},
                           {"never_end", never_end}});
  if (never_end) Sleep(INFINITE);
  return static_cast<int>(static_cast<uint32_t>(exit_code));
}
