#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dmesg_capture.h"

namespace tyvo_sim {

// A kernel-log capture: its settings, and its capturing thread while it
// runs. No lock of its own: the library's lock guards it.
struct DmesgObject {
  static constexpr uint32_t kDefaultMaxSize = 1024 * 1024;
  static constexpr uint32_t kDefaultMaxCount = 10;
  static constexpr uint32_t kMaxCount = 1000;
  static constexpr size_t kMaxPipeNameUnits = 256;
  static constexpr size_t kMaxFileNameUnits = 32767;

  std::wstring pipe_name;
  std::wstring file_name;
  uint32_t max_size = kDefaultMaxSize;
  uint32_t max_count = kDefaultMaxCount;
  std::shared_ptr<DmesgCapture> capture;  // set while capturing
  int32_t stop_code = 0;                // of the last capture that ended

  bool Running() const { return capture != nullptr; }
};

}  // namespace tyvo_sim
