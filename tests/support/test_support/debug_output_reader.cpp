/*
 * Plays the debugger's part for OutputDebugString: a thread takes each text out of a shared buffer
 * and keeps it with its sender's process id. The constructor creates two events and the mapping,
 * and starts the thread only when the view is there. Read then offers the buffer, waits for data
 * and copies it. Sync and From run on the caller's thread and share the messages and counters with
 * Read under mutex_.
 */
#include "test_support/debug_output_reader.h"

#include <chrono>
#include <cstring>

namespace test_support {
namespace {

constexpr DWORD kBufferBytes = 4096;
constexpr char kSyncMarker[] = "test-support-debug-output-sync";

}  // namespace

DebugOutputReader::DebugOutputReader()
    : buffer_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
      data_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
      mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes,
                                  L"DBWIN_BUFFER")) {
  if (!buffer_ready_ || !data_ready_ || !mapping_) return;
  view_.reset(
      static_cast<const char*>(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kBufferBytes)));
  if (view_) reader_ = std::thread([this] { Read(); });
}

DebugOutputReader::~DebugOutputReader() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

bool DebugOutputReader::Sync(DWORD timeout_ms) {
  if (!Ready()) return false;
  uint64_t sent = 0;
  {
    std::lock_guard lock(mutex_);
    // Counting keeps calls apart: if the first Sync timed out, its late marker raises syncs_seen_
    // to 1, which does not satisfy a second call waiting for 2.
    sent = ++syncs_sent_;
  }
  // Sent with mutex_ released: Read needs the mutex to store a message before it offers the buffer
  // again, and OutputDebugStringA waits for that offer.
  OutputDebugStringA(kSyncMarker);
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return syncs_seen_ >= sent; });
}

std::vector<std::string> DebugOutputReader::From(uint32_t pid) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& message : messages_) {
    if (message.pid == pid) texts.push_back(message.text);
  }
  return texts;
}

void DebugOutputReader::Read() {
  while (!stop_) {
    // The event resets itself, so each signal admits one writer. The message before has to be
    // copied by now, since the next one overwrites it.
    SetEvent(buffer_ready_.get());
    // Short waits so that the destructor is not held up.
    while (!stop_ && WaitForSingleObject(data_ready_.get(), 50) == WAIT_TIMEOUT) {
    }
    if (stop_) return;
    DWORD pid = 0;
    std::memcpy(&pid, view_.get(), sizeof(pid));
    const char* text = view_.get() + sizeof(pid);
    // The text follows the 4-byte process id, so at most 4092 bytes are searched for its null and
    // the copy stays inside the view.
    Message message{pid, std::string(text, strnlen(text, kBufferBytes - sizeof(pid)))};
    std::lock_guard lock(mutex_);
    if (pid == GetCurrentProcessId() && message.text == kSyncMarker) {
      ++syncs_seen_;
    } else {
      messages_.push_back(std::move(message));
    }
    arrived_.notify_all();
  }
}

}  // namespace test_support
