#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "winutil/unique_handle.h"

namespace msgbus_test {

// A length prefix and the text: one frame as it goes over the wire.
std::string Frame(std::string_view body);
// A query frame built by hand.
std::string QueryFrameText(uint64_t seq, int32_t id, const nlohmann::json& payload);

// A client end of a pipe that writes raw bytes, bypassing the library.
class RawPipe {
 public:
  // Empty when the pipe cannot be opened.
  static std::optional<RawPipe> Open(const std::wstring& name, DWORD extra_access = 0);

  HANDLE Get() const { return pipe_.get(); }
  bool Write(std::string_view bytes);
  // The next answer frame, parsed; empty on time-out, close or garbage.
  std::optional<nlohmann::json> ReadAnswer(DWORD timeout_ms);
  // True when the server closes the pipe within the time (unread answers
  // are discarded while waiting).
  bool WaitClosed(DWORD timeout_ms);
  void Close() { pipe_.reset(); }

 private:
  explicit RawPipe(winutil::UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  // Reads exactly n bytes; false on time-out or close.
  bool ReadExact(std::string& out, size_t n, ULONGLONG deadline);

  winutil::UniqueHandle pipe_;
  bool closed_ = false;
};

}  // namespace msgbus_test
