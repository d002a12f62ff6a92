#pragma once

#include <windows.h>

#include <string>

#include "test_support/temp_dir.h"
#include "test_support/tyvo_exports.h"
#include "test_support/tyvo_sim.h"

namespace test_support {

// A private copy of tyvo.dll and vmwp.exe from the bin folder in a fresh
// folder, loaded with its fault plan and journal beside it, so that every
// copy starts from a new library state even within one process. Throws
// std::runtime_error when the copy cannot be made or loaded.
class TyvoCopy {
 public:
  TyvoCopy();
  TyvoCopy(const TyvoCopy&) = delete;
  TyvoCopy& operator=(const TyvoCopy&) = delete;

  const TyvoExports& Api() const { return api_; }
  TyvoSim& Sim() { return sim_; }
  // With a trailing separator.
  std::wstring Dir() const { return dir_.Path() + L"\\"; }
  std::wstring DllPath() const { return dir_.File(L"tyvo.dll"); }
  // Calls the simulator's own SimReportLiveHandles: one journal line with
  // the live handles by kind; their total.
  uint32_t ReportLiveHandles() const;

 private:
  TempDir dir_;
  TyvoSim sim_;
  // Never freed: the library pins itself once it runs threads.
  HMODULE module_ = nullptr;
  TyvoExports api_;
};

}  // namespace test_support
