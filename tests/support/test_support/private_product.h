#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/product_copy.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/tyvo_sim.h"

namespace test_support {

// A private installation of the product in a temporary folder: a component
// directory holding copies of the binaries (corelib takes the directory of
// its own DLL as the component directory), its own data root, registry root,
// bus namespace and VM-library files. While it lives, this process's
// environment carries its settings, so every host and launcher started from
// here inherits them; they are put back when it goes.
class PrivateProduct {
 public:
  struct Options {
    // What the component directory leaves out or takes from elsewhere.
    ProductCopy copy;
    // Settings of the simulated VM library ("settings" of its fault plan).
    std::optional<nlohmann::json> vm_settings;
    // Whether the VM library keeps its journal of calls.
    bool vm_journal = true;
    // When set: the version of the product's main component (1), and the
    // assistant PivoraAssistant.exe in the folder of that version below the
    // component directory, where the host's crash follow-up starts it. A
    // copy without it starts no assistant.
    const wchar_t* assistant_version = nullptr;
    // When set: the OpenGL demo checker gl_probe.exe in the component
    // directory with these settings (its gl_probe.json). A copy without it
    // runs no checker.
    std::optional<nlohmann::json> gl_probe;
  };

  // The copy is taken from `build_bin`, a build's bin folder. Throws
  // std::filesystem::filesystem_error when a file cannot be copied.
  PrivateProduct(const std::wstring& tag, const Options& options, const std::wstring& build_bin);
  ~PrivateProduct();
  PrivateProduct(const PrivateProduct&) = delete;
  PrivateProduct& operator=(const PrivateProduct&) = delete;

  const std::wstring& BuildBin() const { return build_bin_; }
  const std::wstring& Root() const { return root_.Path(); }
  const std::wstring& ComponentDir() const { return bin_; }
  std::wstring Path(const std::wstring& name) const { return bin_ + L"\\" + name; }
  const std::wstring& Namespace() const { return namespace_; }
  // The kernel-log file that VmConfig() names.
  std::wstring KernelLogPath() const { return root_.File(L"kernel\\kernel.log"); }
  // The VM library's fault plan and journal.
  TyvoSim& Vm() { return vm_; }
  const TyvoSim& Vm() const { return vm_; }

  // The build's example configuration with its kernel log moved into the
  // copy and its COM1 (the kernel log's pipe) named after the copy; a
  // discarded value when the example cannot be read.
  nlohmann::json VmConfig() const;
  // The host's log file, whole; empty when there is none.
  std::string LogText() const;
  // The telemetry SDK's spool file.
  std::wstring SpoolPath() const;
  // Copies what a run of the product left into `dest` (made when missing):
  // every file of the copy's folder, the host's logs included, but none of
  // the component directory's binaries; the copy outlives the product.
  // False when something could not be copied.
  bool KeepRecords(const std::wstring& dest) const;
  // The temporary directory of the copy (corelib's GetTempOskvarDirectory
  // type 0), where the crash agent writes its dumps.
  std::wstring TempDirectory() const;
  // The journals of the crash agent and the device-id SDK, and the record
  // of the assistant's runs: JSON lines, in files of their own.
  std::wstring AgentJournalPath() const { return root_.File(L"shell_addon.jsonl"); }
  std::wstring IlventJournalPath() const { return root_.File(L"ilvent.jsonl"); }
  std::wstring AssistantRecordPath() const { return root_.File(L"assistant.jsonl"); }
  std::wstring GlProbeJournalPath() const { return root_.File(L"gl_probe.jsonl"); }
  // The registry root of the copy (PIVORA_REG_ROOT), under both hives.
  const std::wstring& RegRoot() const { return registry_.Path(); }
  // The crash agent's journal, and its line of the crash (null when none).
  std::vector<nlohmann::json> AgentJournal() const;
  nlohmann::json AgentCrash() const;
  // The assistant's recorded runs, once there is one or the time is up (its
  // starters do not wait for it).
  std::vector<nlohmann::json> WaitAssistantRuns(std::chrono::milliseconds timeout) const;

 private:
  void AddAssistant(const std::wstring& version);
  void AddGlProbe(const nlohmann::json& settings);

  std::wstring build_bin_;
  TempDir root_;
  std::wstring bin_;
  std::wstring namespace_;
  ScopedRegKey registry_;
  TyvoSim vm_;
  ScopedEnv environment_;  // last: put back before the folder and key go
};

}  // namespace test_support
