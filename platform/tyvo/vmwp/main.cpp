// Worker process of one VM. It runs while the VM runs: until the library
// tells it to stop, until the power button makes the guest shut down, or,
// for a VM that ends with its last handle, until the library's process is
// gone. The guest's console comes out of its COM1 pipe. It has no window
// and no console.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "com_port.h"
#include "winutil/unique_handle.h"
#include "worker_protocol.h"

namespace {

using winutil::UniqueHandle;
namespace worker = tyvo_sim::worker;

// How long the guest's last lines and the console's end may take.
constexpr DWORD kConsoleStopMs = 2000;

struct Options {
  UniqueHandle parent;  // only when the VM ends with the library's process
  UniqueHandle power_button;
  UniqueHandle stop;
  DWORD power_button_delay_ms = 1000;
  bool ignore_power_button = false;
  bool has_vm_id = false;
  std::vector<std::wstring> com_ports;
  vmwp::ComPortOptions console;
};

std::optional<unsigned long long> ParseNumber(std::wstring_view text) {
  if (text.empty() || text.size() > 20) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  return value;
}

// Takes ownership of an inherited handle named on the command line.
bool ParseHandle(std::wstring_view text, UniqueHandle& out) {
  auto value = ParseNumber(text);
  if (!value || *value == 0) {
    return false;
  }
  out.reset(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(*value)));
  return true;
}

template <typename T>
bool ParseBounded(std::wstring_view text, unsigned long long max, T& out) {
  auto value = ParseNumber(text);
  if (!value || *value > max) return false;
  out = static_cast<T>(*value);
  return true;
}

std::optional<Options> ParseOptions() {
  int argc = 0;
  const winutil::UniqueLocal<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv) {
    return std::nullopt;
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::wstring_view arg = argv.get()[i];
    auto value_of = [&](std::wstring_view option) -> std::optional<std::wstring_view> {
      if (arg.substr(0, option.size()) == option) {
        return arg.substr(option.size());
      }
      return std::nullopt;
    };
    bool ok = true;
    if (auto v = value_of(worker::kVmIdOption)) {
      options.has_vm_id = !v->empty();
      ok = options.has_vm_id;
    } else if (auto v = value_of(worker::kParentOption)) {
      ok = ParseHandle(*v, options.parent);
    } else if (auto v = value_of(worker::kPowerButtonOption)) {
      ok = ParseHandle(*v, options.power_button);
    } else if (auto v = value_of(worker::kStopOption)) {
      ok = ParseHandle(*v, options.stop);
    } else if (auto v = value_of(worker::kPowerButtonDelayOption)) {
      ok = ParseBounded(*v, 0xFFFFFFFEull, options.power_button_delay_ms);
    } else if (arg == worker::kIgnorePowerButtonOption) {
      options.ignore_power_button = true;
    } else if (auto v = value_of(worker::kComPortOption)) {
      ok = !v->empty();
      options.com_ports.emplace_back(*v);
    } else if (auto v = value_of(worker::kConsoleRecordOption)) {
      options.console.record_path = *v;
    } else if (auto v = value_of(worker::kConsoleIntervalOption)) {
      ok = ParseBounded(*v, 0xFFFFFFFFull, options.console.interval_ms);
    } else if (auto v = value_of(worker::kConsoleLinesOption)) {
      ok = ParseBounded(*v, 0xFFFFFFFFull, options.console.lines_per_tick) &&
           options.console.lines_per_tick > 0;
    } else if (auto v = value_of(worker::kProcessorsOption)) {
      ok = ParseBounded(*v, 0xFFFFFFFFull, options.console.processor_count);
    } else if (auto v = value_of(worker::kMemoryOption)) {
      ok = ParseBounded(*v, ~0ull, options.console.memory_mb);
    } else {
      ok = false;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  if (!options.has_vm_id || !options.power_button || !options.stop) {
    return std::nullopt;
  }
  return options;
}

// Waits on the events (and the library's process when it is watched): the
// index of the one that fired, or a timeout.
DWORD WaitForAny(const Options& options, std::initializer_list<HANDLE> events, DWORD timeout_ms) {
  std::vector<HANDLE> handles(events);
  if (options.parent) handles.push_back(options.parent.get());
  return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                timeout_ms);
}

// A console that does not stop in time ends with the process.
DWORD Run(const Options& options, vmwp::ComPort* console) {
  const auto stop_console = [&] {
    if (console != nullptr) console->Quit(kConsoleStopMs);
  };
  for (;;) {
    DWORD woken = WaitForAny(options, {options.stop.get(), options.power_button.get()}, INFINITE);
    if (woken == WAIT_OBJECT_0) {
      stop_console();
      return worker::kExitStopped;
    }
    if (woken == WAIT_OBJECT_0 + 1) {
      if (options.ignore_power_button) {
        continue;
      }
      // The guest takes a while to shut down; a stop or the end of the
      // library's process cuts that short.
      DWORD during = WaitForAny(options, {options.stop.get()}, options.power_button_delay_ms);
      if (during == WAIT_TIMEOUT) {
        if (console != nullptr) console->PowerDown(kConsoleStopMs);
        return worker::kExitPoweredOff;
      }
      stop_console();
      return during == WAIT_OBJECT_0 ? worker::kExitStopped : worker::kExitParentGone;
    }
    // The library's process ended (its handles with it), or waiting failed.
    stop_console();
    return worker::kExitParentGone;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto options = ParseOptions();
  if (!options) {
    return static_cast<int>(worker::kExitBadArguments);
  }
  std::unique_ptr<vmwp::ComPort> console;
  if (!options->com_ports.empty()) {
    options->console.pipe_name = options->com_ports.front();
    console = vmwp::ComPort::Start(options->console);
  }
  // Ends the process at once: a console thread stuck on a reader that does
  // not read must not hold the exit up.
  ExitProcess(Run(*options, console.get()));
}
