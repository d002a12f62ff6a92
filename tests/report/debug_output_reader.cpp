/*
 * Captures what processes send to OutputDebugString by playing the debugger's side of the shared
 * DBWIN buffer. The constructor sets up two events and a mapping and starts a thread; Read()
 * signals that the buffer is free, waits for data and stores a copy under mutex_, where From()
 * looks it up by process id. The destructor joins that thread before it unmaps the view the thread
 * reads.
 */
#include "debug_output_reader.h"

#include <cstring>

namespace report_test {

namespace {

constexpr DWORD kBufferBytes = 4096;

}  // namespace

DebugOutputReader::DebugOutputReader() {
  buffer_ready_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  data_ready_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes,
                                L"DBWIN_BUFFER");
  if (buffer_ready_ == nullptr || data_ready_ == nullptr || mapping_ == nullptr) return;
  view_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferBytes));
  if (view_ != nullptr) reader_ = std::thread([this] { Read(); });
}

DebugOutputReader::~DebugOutputReader() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (view_ != nullptr) UnmapViewOfFile(view_);
  for (HANDLE h : {mapping_, data_ready_, buffer_ready_}) {
    if (h != nullptr) CloseHandle(h);
  }
}

std::vector<std::string> DebugOutputReader::From(uint32_t pid) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& m : messages_) {
    if (m.pid == pid) texts.push_back(m.text);
  }
  return texts;
}

void DebugOutputReader::Read() {
  while (!stop_) {
    SetEvent(buffer_ready_);
    // Short waits so that the destructor is not held up.
    while (!stop_ && WaitForSingleObject(data_ready_, 50) == WAIT_TIMEOUT) {
    }
    if (stop_) return;
    DWORD pid = 0;
    std::memcpy(&pid, view_, sizeof(pid));
    const char* text = view_ + sizeof(pid);
    std::lock_guard lock(mutex_);
    // The scan is capped at 4092 bytes, what remains of 4096 after the 4-byte id, so a text
    // without a terminator is not read past the view.
    messages_.push_back({pid, std::string(text, strnlen(text, kBufferBytes - sizeof(pid)))});
  }
}

}  // namespace report_test
