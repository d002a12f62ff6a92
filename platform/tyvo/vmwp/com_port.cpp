/*
 * Serves console text over a named pipe from one thread. Start creates the pipe and the thread;
 * Run then produces lines on a timer, queues them, waits for a reader and writes the lines one by
 * one, noting each in the record file if there is one. PowerDown and Quit set a flag and share
 * Stop, which wakes the thread and waits for it. Once the thread runs, the queue and the
 * connection state belong to it alone, so they need no lock.
 */
#include "com_port.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vmwp {
namespace {

// What the guest's console keeps while no reader is connected.
constexpr size_t kBacklogBytes = 64 * 1024;
constexpr DWORD kPipeBufferBytes = 4096;

winutil::UniqueHandle ManualEvent() {
  return winutil::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace

std::unique_ptr<ComPort> ComPort::Start(const ComPortOptions& options) {
  std::unique_ptr<ComPort> port(new ComPort(options));
  // Creation fails if a pipe of this name already exists, and one instance means one reader at a
  // time. Overlapped mode lets the thread wait for a reader and for a wake-up together.
  port->pipe_.reset(CreateNamedPipeW(
      options.pipe_name.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
  if (!port->pipe_ || !port->connect_event_ || !port->write_event_ || !port->wake_ ||
      !port->done_) {
    return nullptr;
  }
  if (!options.record_path.empty()) {
    port->record_.reset(CreateFileW(options.record_path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  port->thread_ = std::thread([raw = port.get()] { raw->Run(); });
  return port;
}

ComPort::ComPort(const ComPortOptions& options)
    : options_(options),
      console_(options.processor_count, options.memory_mb),
      connect_event_(ManualEvent()),
      write_event_(ManualEvent()),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      done_(ManualEvent()) {}

// Waits without a limit, unlike Stop. A port whose thread never started, or was already joined,
// returns at once.
ComPort::~ComPort() {
  if (!thread_.joinable()) return;
  quit_ = true;
  SetEvent(wake_.get());
  thread_.join();
}

bool ComPort::PowerDown(DWORD timeout_ms) {
  power_down_ = true;
  return Stop(timeout_ms);
}

bool ComPort::Quit(DWORD timeout_ms) {
  quit_ = true;
  return Stop(timeout_ms);
}

// False means the time-out passed and the thread still runs; the call may be repeated, because
// done_ is a manual-reset event and stays set. Setting it is the last thing Run does, so the join
// is short.
bool ComPort::Stop(DWORD timeout_ms) {
  if (!thread_.joinable()) return true;
  SetEvent(wake_.get());
  if (WaitForSingleObject(done_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  thread_.join();
  return true;
}

DWORD ComPort::MsToNextTick() const {
  const ULONGLONG now = GetTickCount64();
  return now >= next_tick_ ? 0 : static_cast<DWORD>(next_tick_ - now);
}

// Drops the oldest lines once the total exceeds 65536 bytes, but keeps the newest line whatever
// its size. With 65500 bytes held, a 100-byte line makes 65600, so lines go from the front until
// at least 64 bytes are freed.
void ComPort::Queue(std::string text) {
  backlog_bytes_ += text.size();
  backlog_.push_back(std::move(text));
  while (backlog_bytes_ > kBacklogBytes && backlog_.size() > 1) {
    backlog_bytes_ -= backlog_.front().size();
    backlog_.pop_front();
  }
}

void ComPort::QueueTick() {
  const ULONGLONG now = GetTickCount64();
  if (now < next_tick_) return;
  for (uint32_t i = 0; i < options_.lines_per_tick; ++i) Queue(console_.NextLine());
  // A console that fell behind does not catch up in a burst.
  next_tick_ = std::max(next_tick_ + options_.interval_ms, now);
}

void ComPort::Run() {
  next_tick_ = GetTickCount64();
  bool powered_down = false;
  while (!quit_) {
    // The closing lines are queued once and regular ticks end here. The loop then drains the queue
    // and leaves when it is empty or the reader is gone.
    if (power_down_ && !powered_down) {
      powered_down = true;
      for (std::string& line : console_.PowerDownLines()) Queue(std::move(line));
    }
    if (!powered_down) QueueTick();
    if (!connected_) {
      if (powered_down) break;  // nobody reads the last lines
      WaitForReader(MsToNextTick());
      continue;
    }
    if (backlog_.empty()) {
      if (powered_down) break;
      WaitForSingleObject(wake_.get(), MsToNextTick());
      continue;
    }
    // A line that could not be written stays at the front of the queue for the next reader.
    if (!Write(backlog_.front())) {
      Disconnect();
      continue;
    }
    LARGE_INTEGER written{};
    QueryPerformanceCounter(&written);
    Record(backlog_.front(), written.QuadPart);
    backlog_bytes_ -= backlog_.front().size();
    backlog_.pop_front();
    // By now the line is recorded and removed, so it is not sent again if the reader closes before
    // reading it. A connected reader that does not read holds the thread here, and Stop can then
    // time out.
    if (!WaitUntilRead()) Disconnect();
  }
  if (connect_pending_) CancelIoEx(pipe_.get(), &connect_);
  SetEvent(done_.get());
}

// A pending connect outlives this call: when the wait ends through a tick or a wake-up, the next
// call resumes waiting on the same operation instead of starting another. That is why connect_ is
// a member and not a local.
void ComPort::WaitForReader(DWORD wait_ms) {
  if (!connect_pending_) {
    connect_ = {};
    connect_.hEvent = connect_event_.get();
    ResetEvent(connect_event_.get());
    if (ConnectNamedPipe(pipe_.get(), &connect_)) {
      Connected();
      return;
    }
    switch (GetLastError()) {
      // The reader opened the pipe before ConnectNamedPipe was called; this is a good connection
      // reported as an error.
      case ERROR_PIPE_CONNECTED:
        Connected();
        return;
      case ERROR_IO_PENDING:
        connect_pending_ = true;
        break;
      default:
        // A reader came and went before the connection was taken in.
        DisconnectNamedPipe(pipe_.get());
        return;
    }
  }
  HANDLE events[] = {connect_event_.get(), wake_.get()};
  if (WaitForMultipleObjects(2, events, FALSE, wait_ms) != WAIT_OBJECT_0) return;
  DWORD unused = 0;
  connect_pending_ = false;
  if (GetOverlappedResult(pipe_.get(), &connect_, &unused, FALSE)) {
    Connected();
  } else {
    DisconnectNamedPipe(pipe_.get());
  }
}

void ComPort::Connected() {
  connected_ = true;
  ++connection_;
}

bool ComPort::Write(const std::string& line) {
  OVERLAPPED write{};
  write.hEvent = write_event_.get();
  ResetEvent(write_event_.get());
  DWORD written = 0;
  if (WriteFile(pipe_.get(), line.data(), static_cast<DWORD>(line.size()), nullptr, &write)) {
    return true;
  }
  // Waits for completion, because the system uses the local OVERLAPPED and the line's bytes until
  // the write is done.
  return GetLastError() == ERROR_IO_PENDING &&
         GetOverlappedResult(pipe_.get(), &write, &written, TRUE);
}

bool ComPort::WaitUntilRead() {
  // Returns once the reader has read everything, and fails when the reader
  // closed the pipe while it waited.
  return FlushFileBuffers(pipe_.get()) != FALSE;
}

void ComPort::Record(const std::string& line, int64_t qpc) {
  if (!record_) return;
  const std::string entry =
      nlohmann::json{{"connection", connection_}, {"qpc", qpc}, {"text", line}}.dump() + "\n";
  DWORD written = 0;
  WriteFile(record_.get(), entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
}

// Unread data is discarded, and the same pipe instance becomes ready for another ConnectNamedPipe.
void ComPort::Disconnect() {
  DisconnectNamedPipe(pipe_.get());
  connected_ = false;
}

}  // namespace vmwp
