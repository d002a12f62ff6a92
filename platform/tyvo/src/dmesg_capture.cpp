/*
 * Copies a guest's serial output from a named pipe into a rotating file. Start opens the file and
 * launches Run, which loops through Connect, ReadUntilGone and WritePending until stop_ is set or
 * a write fails. Bytes go from the pipe to Take, which joins them in pending_ and cuts whole lines
 * for WriteLine. Both of the thread's waits include stop_, so Stop can end either.
 */
#include "dmesg_capture.h"

#include <windows.h>

#include <algorithm>

#include <fmt/xchar.h>

#include "self_module.h"
#include "tyvo/tyvo_api.h"

namespace tyvo_sim {
namespace {

constexpr DWORD kReadBytes = 4096;

}  // namespace

DmesgCapture::DmesgCapture(const DmesgOptions& options, EventFn on_event)
    : options_(options),
      on_event_(std::move(on_event)),
      file_(options.file_name, options.max_size, options.max_count),
      read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

int32_t DmesgCapture::Start(const DmesgOptions& options, EventFn on_event,
                            std::unique_ptr<DmesgCapture>* out) {
  std::unique_ptr<DmesgCapture> capture(new DmesgCapture(options, std::move(on_event)));
  if (!capture->read_event_ || !capture->stop_) {
    return static_cast<int32_t>(GetLastError());
  }
  if (int32_t error = capture->file_.Open()) {
    return error;
  }
  PinModule();
  // The raw pointer stays good when the unique_ptr moves to the caller, as the object itself does
  // not move; the destructor joins the thread before the object goes.
  capture->thread_ = std::thread([raw = capture.get()] { raw->Run(); });
  *out = std::move(capture);
  return 0;
}

DmesgCapture::~DmesgCapture() { Stop(); }

void DmesgCapture::Stop() {
  SetEvent(stop_.get());
  if (thread_.joinable()) {
    thread_.join();
  }
}

void DmesgCapture::Run() {
  bool capturing = true;
  while (capturing) {
    if (!Connect()) {
      // The wait is both the pause between attempts and the stop check: a timeout means try again,
      // a set stop_ ends the loop.
      capturing = WaitForSingleObject(stop_.get(), options_.connect_retry_ms) == WAIT_TIMEOUT;
      continue;
    }
    on_event_(kTyvoLogDebug, L"kernel log capture connected to " + options_.pipe_name);
    capturing = ReadUntilGone();
    pipe_.reset();
    // What the guest wrote last before its pipe went is kept, ended or not.
    capturing = WritePending() && capturing;
  }
  file_.Close();
}

bool DmesgCapture::Connect() {
  pipe_.reset(CreateFileW(options_.pipe_name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr));
  return static_cast<bool>(pipe_);
}

bool DmesgCapture::ReadUntilGone() {
  char buffer[kReadBytes];
  for (;;) {
    OVERLAPPED read{};
    read.hEvent = read_event_.get();
    ResetEvent(read_event_.get());
    // A read that finishes at once also sets its event, so it takes the same way through the wait
    // as a pending one.
    if (!ReadFile(pipe_.get(), buffer, kReadBytes, nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING) {
      return true;
    }
    HANDLE events[] = {read_event_.get(), stop_.get()};
    const bool stopping =
        WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0;
    if (stopping) {
      CancelIoEx(pipe_.get(), &read);
    }
    // A read that completed before the cancel still hands over its bytes.
    DWORD got = 0;
    // TRUE waits until Windows is done with the read, cancelled or not; buffer and read live on
    // this stack and must outlast it.
    const bool ok = GetOverlappedResult(pipe_.get(), &read, &got, TRUE) != FALSE;
    if (got > 0 && !Take(buffer, got)) {
      return false;
    }
    if (stopping) {
      // A cancel leaves in the pipe what the read had not taken yet, and
      // closing the pipe would throw it away: read what is there now.
      DrainAtStop(buffer);
      return false;
    }
    if (!ok) {
      return true;
    }
  }
}

void DmesgCapture::DrainAtStop(char* buffer) {
  DWORD available = 0;
  // Loops until the pipe is empty, since one read takes 4096 bytes at most: 10000 waiting bytes
  // need at least three.
  while (PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    OVERLAPPED read{};
    read.hEvent = read_event_.get();
    ResetEvent(read_event_.get());
    DWORD got = 0;
    // The bytes are there, so the read completes at once.
    if ((!ReadFile(pipe_.get(), buffer, std::min<DWORD>(available, kReadBytes), nullptr, &read) &&
         GetLastError() != ERROR_IO_PENDING) ||
        !GetOverlappedResult(pipe_.get(), &read, &got, TRUE) || got == 0 || !Take(buffer, got)) {
      return;
    }
  }
}

// Example: with "ab" pending, the data "c\nde" writes the line "abc\n" and leaves "de" for later;
// a line keeps its newline.
bool DmesgCapture::Take(const char* data, size_t size) {
  pending_.append(data, size);
  size_t start = 0;
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    if (!WriteLine(std::string_view(pending_).substr(start, end + 1 - start))) {
      return false;
    }
  }
  pending_.erase(0, start);
  return true;
}

// Passes on the unfinished line as it is, without adding a newline; Run calls it even when the
// capture is ending.
bool DmesgCapture::WritePending() {
  if (pending_.empty()) {
    return true;
  }
  const bool ok = WriteLine(pending_);
  pending_.clear();
  return ok;
}

bool DmesgCapture::WriteLine(std::string_view line) {
  bool rotated = false;
  if (int32_t error = file_.Write(line, &rotated)) {
    stop_code_ = error;
    on_event_(kTyvoLogWarning, fmt::format(L"kernel log capture to {} ended by error {}",
                                           options_.file_name, error));
    return false;
  }
  if (rotated) {
    on_event_(kTyvoLogDebug, fmt::format(L"kernel log {} rotated", options_.file_name));
  }
  return true;
}

}  // namespace tyvo_sim
