// PivoraAssistant.exe: the product's assistant, as far as the VM host starts
// it. It reads its command line with CommandLineToArgvW; each mode is one
// option with one value:
//   --report-process-crash-event <component>   the crash follow-up; exit 0
//   --check-opengl-process <exe name>          the OpenGL check (see below)
// Every run appends one JSON line to the file that PIVORA_ASSISTANT_RECORD
// names (nothing without it): exactly what it received ("command_line", the
// raw text; "args", as read) and what it made of it ("mode", "value", or
// "error"), with "pid", "exit_code", the path it ran from ("exe"), when it
// started and ended ("started_ms", "ended_ms": milliseconds of the system
// time since 1601) and its token's Administrators group ("admin_group":
// "enabled", "deny_only", "disabled", "absent" or "unreadable"). Exit code 2
// for a command line or settings it does not accept. A windowless program:
// the host starts it shown.
//
// The OpenGL check writes the five facts that the graphics detector reads
// under <registry root>\OskvarEnv\GraphicInfo\PivoraAssistant.exe, in
// HKEY_CURRENT_USER and, when it may, HKEY_LOCAL_MACHINE: OpenglVendor,
// OpenglRenderer and OpenglVersion as REG_SZ, OpenglMajorVersion and
// OpenglMinorVersion as REG_DWORD. The registry root is the product's, by
// corelib's rule: PIVORA_REG_ROOT, else "Software\Pivora". Then it exits
// with 1000. PIVORA_ASSISTANT_OPENGL may hold a JSON object that changes
// the run, each key optional: "vendor", "renderer", "version" (texts),
// "major", "minor" (numbers; "minor": 0 gives incomplete facts),
// "exit_code" (another exit code), "sleep_ms" (the check takes that long
// before it writes anything: more than 5000 outlasts the host's wait).
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "winutil/environment.h"
#include "winutil/json_journal.h"
#include "winutil/module.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadCommandLine = 2;
constexpr int kExitOpenglChecked = 1000;

constexpr wchar_t kRegRootVariable[] = L"PIVORA_REG_ROOT";
constexpr wchar_t kDefaultRegRoot[] = L"Software\\Pivora";
constexpr wchar_t kOpenglSettingsVariable[] = L"PIVORA_ASSISTANT_OPENGL";

uint64_t NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
}

// How this process's token carries the built-in Administrators group.
const char* AdminGroupState() {
  winutil::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return "unreadable";
  DWORD bytes = 0;
  GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &bytes);
  std::string buffer(bytes, '\0');
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD sid_bytes = sizeof(admins);
  if (bytes == 0 || !GetTokenInformation(token.get(), TokenGroups, buffer.data(), bytes, &bytes) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &sid_bytes)) {
    return "unreadable";
  }
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (!EqualSid(groups->Groups[i].Sid, admins)) continue;
    const DWORD attributes = groups->Groups[i].Attributes;
    if (attributes & SE_GROUP_USE_FOR_DENY_ONLY) return "deny_only";
    return (attributes & SE_GROUP_ENABLED) ? "enabled" : "disabled";
  }
  return "absent";
}

// The product's registry root, as corelib computes it.
std::wstring RegRoot() {
  std::wstring root = winutil::EnvironmentVariable(kRegRootVariable);
  if (root.empty()) root = kDefaultRegRoot;
  while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  return root;
}

void SetText(HKEY hive, const std::wstring& key, const wchar_t* name, const std::string& value) {
  const std::wstring data = winutil::Utf8ToWide(value);
  RegSetKeyValueW(hive, key.c_str(), name, REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void SetNumber(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD value) {
  RegSetKeyValueW(hive, key.c_str(), name, REG_DWORD, &value, sizeof(value));
}

// What the OpenGL check reports, and how it ends.
struct OpenglCheck {
  std::string vendor = "NVIDIA Corporation";
  std::string renderer = "NVIDIA GeForce RTX 3060/PCIe/SSE2";
  std::string version = "4.6.0 NVIDIA 536.23";
  DWORD major = 4;
  DWORD minor = 6;
  int exit_code = kExitOpenglChecked;
  DWORD sleep_ms = 0;
};

// The check as PIVORA_ASSISTANT_OPENGL changes it; nullopt for settings that
// are no JSON object or hold a value of the wrong type.
std::optional<OpenglCheck> ReadOpenglCheck() {
  const std::string text =
      winutil::WideToUtf8(winutil::EnvironmentVariable(kOpenglSettingsVariable));
  const nlohmann::json settings =
      text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  OpenglCheck check;
  try {
    check.vendor = settings.value("vendor", check.vendor);
    check.renderer = settings.value("renderer", check.renderer);
    check.version = settings.value("version", check.version);
    check.major = settings.value("major", check.major);
    check.minor = settings.value("minor", check.minor);
    check.exit_code = settings.value("exit_code", check.exit_code);
    check.sleep_ms = settings.value("sleep_ms", check.sleep_ms);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return check;
}

// The OpenGL check: measures nothing, writes the facts it is set up with.
int CheckOpenglProcess(const std::wstring& value) {
  const std::optional<OpenglCheck> check = ReadOpenglCheck();
  if (value.empty() || !check) return kExitBadCommandLine;
  Sleep(check->sleep_ms);
  const std::wstring key = RegRoot() + L"\\OskvarEnv\\GraphicInfo\\PivoraAssistant.exe";
  for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    SetText(hive, key, L"OpenglVendor", check->vendor);
    SetText(hive, key, L"OpenglRenderer", check->renderer);
    SetText(hive, key, L"OpenglVersion", check->version);
    SetNumber(hive, key, L"OpenglMajorVersion", check->major);
    SetNumber(hive, key, L"OpenglMinorVersion", check->minor);
  }
  return check->exit_code;
}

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
    {L"--check-opengl-process", CheckOpenglProcess},
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* command_line = GetCommandLineW();
  nlohmann::json line = {{"command_line", winutil::WideToUtf8(command_line)},
                         {"exe", winutil::WideToUtf8(winutil::ModuleFileName(nullptr))},
                         {"started_ms", NowMs()},
                         {"admin_group", AdminGroupState()}};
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
  line["ended_ms"] = NowMs();
  winutil::AppendJsonLine(L"PIVORA_ASSISTANT_RECORD", std::move(line));
  return exit_code;
}
