// Worker process of one VM. It runs while the VM runs: until the library
// tells it to stop, until the power button makes the guest shut down, or
// until the library's process is gone. It has no window and no console.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <optional>
#include <string_view>

#include "winutil/unique_handle.h"
#include "worker_protocol.h"

namespace {

using winutil::UniqueHandle;
namespace worker = tyvo_sim::worker;

struct Options {
  UniqueHandle parent;
  UniqueHandle power_button;
  UniqueHandle stop;
  DWORD power_button_delay_ms = 1000;
  bool ignore_power_button = false;
  bool has_vm_id = false;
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
      auto delay = ParseNumber(*v);
      ok = delay && *delay <= 0xFFFFFFFEull;
      if (ok) {
        options.power_button_delay_ms = static_cast<DWORD>(*delay);
      }
    } else if (arg == worker::kIgnorePowerButtonOption) {
      options.ignore_power_button = true;
    } else {
      ok = false;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  if (!options.has_vm_id || !options.parent || !options.power_button || !options.stop) {
    return std::nullopt;
  }
  return options;
}

DWORD Run(const Options& options) {
  HANDLE running[] = {options.parent.get(), options.stop.get(), options.power_button.get()};
  for (;;) {
    DWORD woken = WaitForMultipleObjects(3, running, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) {
      return worker::kExitStopped;
    }
    if (woken == WAIT_OBJECT_0 + 2) {
      if (options.ignore_power_button) {
        continue;
      }
      // The guest takes a while to shut down; a stop or the end of the
      // library's process cuts that short.
      HANDLE shutting_down[] = {options.parent.get(), options.stop.get()};
      DWORD during = WaitForMultipleObjects(2, shutting_down, FALSE, options.power_button_delay_ms);
      if (during == WAIT_OBJECT_0) {
        return worker::kExitParentGone;
      }
      return during == WAIT_OBJECT_0 + 1 ? worker::kExitStopped : worker::kExitPoweredOff;
    }
    // The library's process ended, or waiting failed: never stay behind.
    return worker::kExitParentGone;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto options = ParseOptions();
  if (!options) {
    return static_cast<int>(worker::kExitBadArguments);
  }
  return static_cast<int>(Run(*options));
}
