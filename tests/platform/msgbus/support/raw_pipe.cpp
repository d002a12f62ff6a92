/*
 * Speaks the bus's wire format over a plain pipe handle, so a test can send frames the library
 * itself would not. Frames are built as text and written as raw bytes. Answers are read back
 * through ReadExact, which also notes in closed_ when the pipe fails, and WaitClosed relies on
 * that.
 */
#include "raw_pipe.h"

namespace msgbus_test {

std::string Frame(std::string_view body) {
  std::string f(4, '\0');
  const auto n = static_cast<uint32_t>(body.size());
  // The length goes out lowest byte first: a body of 300 bytes (0x12C) starts with 2C 01 00 00.
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  f.append(body);
  return f;
}

std::string QueryFrameText(uint64_t seq, int32_t id, const nlohmann::json& payload) {
  return Frame(
      nlohmann::json{{"kind", "query"}, {"seq", seq}, {"id", id}, {"payload", payload}}.dump());
}

std::optional<RawPipe> RawPipe::Open(const std::wstring& name, DWORD extra_access) {
  const ULONGLONG deadline = GetTickCount64() + 5000;
  for (;;) {
    winutil::UniqueHandle h(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | extra_access,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (h) return RawPipe(std::move(h));
    // Busy: every instance is taken until the server makes the next one.
    if (GetLastError() != ERROR_PIPE_BUSY || GetTickCount64() >= deadline) return std::nullopt;
    // The wait only shortens the polling. Another client may take the new instance first, so the
    // loop has to try opening again.
    WaitNamedPipeW(name.c_str(), 100);
  }
}

bool RawPipe::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
        n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

// Polls instead of blocking, so that every read has a time limit.
bool RawPipe::ReadExact(std::string& out, size_t n, ULONGLONG deadline) {
  out.clear();
  while (out.size() < n) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) {
      closed_ = true;
      return false;
    }
    if (available == 0) {
      if (GetTickCount64() >= deadline) return false;
      Sleep(2);
      continue;
    }
    // Asks for no more than is already there, so ReadFile does not block, and no more than is
    // missing, so the next frame stays in the pipe.
    std::string chunk(std::min<size_t>(available, n - out.size()), '\0');
    DWORD got = 0;
    if (!ReadFile(pipe_.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      closed_ = true;
      return false;
    }
    out.append(chunk, 0, got);
  }
  return true;
}

std::optional<nlohmann::json> RawPipe::ReadAnswer(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  std::string header;
  if (!ReadExact(header, 4, deadline)) return std::nullopt;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
  std::string body;
  // The body shares the header's deadline. A length of 0 succeeds at once with an empty body,
  // which then fails to parse.
  if (!ReadExact(body, n, deadline)) return std::nullopt;
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool RawPipe::WaitClosed(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  std::string sink;
  while (!closed_) {
    DWORD available = 0;
    // A failed peek counts as the close being waited for.
    if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return true;
    if (available > 0) {
      ReadExact(sink, available, deadline);
      continue;
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(5);
  }
  return true;
}

}  // namespace msgbus_test
