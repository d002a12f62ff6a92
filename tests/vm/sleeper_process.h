#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/win/handles.h"

namespace vm_test {

// A waiting process started from a copy of vm_sleeper.exe named `name` in
// `dir` (created when missing); terminated when the object goes.
class SleeperProcess {
 public:
  SleeperProcess(const std::wstring& dir, const std::wstring& name);
  ~SleeperProcess();
  SleeperProcess(const SleeperProcess&) = delete;
  SleeperProcess& operator=(const SleeperProcess&) = delete;

  uint32_t Pid() const { return pid_; }

 private:
  std::unique_ptr<win::UniqueHandle> process_;
  uint32_t pid_ = 0;
};

}  // namespace vm_test
