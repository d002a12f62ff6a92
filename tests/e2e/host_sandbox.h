#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "product_copy.h"

namespace e2e {

// A private installation of the product for one test: a component directory
// holding copies of the binaries (corelib takes the directory of its own DLL
// as the component directory), its own data root, registry root, bus
// namespace and VM-library journal. While it lives, this process's
// environment carries its settings, so every child inherits them.
class HostSandbox {
 public:
  struct Options {
    // What the component directory leaves out or takes from elsewhere.
    host_driver::ProductCopy copy;
    // Settings of the simulated VM library ("settings" of its fault file).
    std::optional<nlohmann::json> vm_settings;
  };

  explicit HostSandbox(const Options& options);
  HostSandbox() : HostSandbox(Options{}) {}
  ~HostSandbox();
  HostSandbox(const HostSandbox&) = delete;
  HostSandbox& operator=(const HostSandbox&) = delete;

  const std::wstring& Root() const { return root_; }
  const std::wstring& ComponentDir() const { return bin_; }
  std::wstring Path(const std::wstring& name) const { return bin_ + L"\\" + name; }
  const std::wstring& Namespace() const { return namespace_; }
  // The kernel-log file that VmConfig() names.
  std::wstring KernelLogPath() const { return root_ + L"\\kernel\\kernel.log"; }

  // The example configuration with its kernel log moved into the sandbox.
  nlohmann::json VmConfig() const;
  // Writes a launcher script (and the configuration it refers to) into the
  // sandbox; returns its path.
  std::wstring WriteScript(const std::vector<std::string>& lines) const;

  // The host's log file, whole; empty when there is none.
  std::string LogText() const;
  // Lines of the telemetry spool, parsed.
  std::vector<nlohmann::json> SpoolLines() const;
  // Lines of the VM library's call journal, parsed.
  std::vector<nlohmann::json> JournalLines() const;

 private:
  void SetVariable(const wchar_t* name, const std::wstring& value);

  std::wstring root_;
  std::wstring bin_;
  std::wstring namespace_;
  std::wstring reg_root_;
  // Values this process had before, restored at the end (nullopt: unset).
  std::map<std::wstring, std::optional<std::wstring>> saved_;
};

// Sandbox settings for the common cases.
HostSandbox::Options Without(const std::wstring& binary);
HostSandbox::Options WithVariant(const std::wstring& binary, const std::wstring& variant);
HostSandbox::Options WithVmSettings(const nlohmann::json& settings);

// UTF-8 form of a wide text.
std::string Utf8(const std::wstring& text);

// Whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::wstring& path);

// Lines of a text, each without its line end.
std::vector<std::string> SplitLines(const std::string& text);

// How many lines of the text contain `needle`.
size_t CountLinesWith(const std::string& text, const std::string& needle);

}  // namespace e2e
