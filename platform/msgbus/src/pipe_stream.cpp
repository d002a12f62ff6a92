/*
 * Moves bytes over an overlapped pipe and cuts the incoming stream into length-prefixed frames.
 * ReadFrame has ReadSome fetch bytes until a prefix and its body are buffered; ReadSome and
 * WriteAll start one operation at a time and leave its end to Finish, which applies the deadline
 * and the cancel event. The one event and the buffer in_ are shared by these calls, so two
 * operations must not overlap. Bytes past the current frame stay in in_ for the next ReadFrame.
 */
#include "pipe_stream.h"

#include <algorithm>
#include <cstdint>

#include "frame.h"
#include "msgbus/transport.h"

namespace msgbus {
namespace {

// Reads ask for more than the missing bytes so that a small frame usually
// arrives in one call; surplus bytes stay buffered for the next frame.
constexpr size_t kMinRead = 4 * 1024;
constexpr size_t kMaxRead = 64 * 1024;

// Errors that mean the other end has gone, reported as kClosed rather than kFailed.
bool IsGone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

}  // namespace

DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (deadline <= now) return 0;
  // Rounding down would turn a remainder of 0.4 ms into a wait of 0 and time out before the
  // deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  // Stays below INFINITE, which would make the wait endless.
  return static_cast<DWORD>(std::min<int64_t>(ms, INFINITE - 1));
}

std::unique_ptr<PipeStream> PipeStream::Make(winutil::UniqueHandle pipe) {
  // Manual reset, because Finish waits on the event and GetOverlappedResult may wait on it again;
  // an auto-reset event would be used up by the first wait.
  winutil::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return nullptr;
  return std::unique_ptr<PipeStream>(new PipeStream(std::move(pipe), std::move(event)));
}

PipeStream::PipeStream(winutil::UniqueHandle pipe, winutil::UniqueHandle event)
    : pipe_(std::move(pipe)), event_(std::move(event)) {}

IoStatus PipeStream::Finish(OVERLAPPED& ov, DWORD& transferred, Clock::time_point deadline,
                            HANDLE cancel) {
  // The I/O event comes first: when both are set, the wait reports the lower index, so a completed
  // operation wins over the cancel.
  const HANDLE waits[2] = {event_.get(), cancel};
  const DWORD r = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, MillisecondsUntil(deadline));
  IoStatus status = IoStatus::kOk;
  if (r == WAIT_TIMEOUT) {
    status = IoStatus::kTimeout;
  } else if (r == WAIT_OBJECT_0 + 1) {
    status = IoStatus::kCancelled;
  } else if (r != WAIT_OBJECT_0) {
    status = IoStatus::kFailed;
  }
  if (status != IoStatus::kOk) {
    // The buffer and the OVERLAPPED must outlive the operation: cancel and
    // wait for it to settle.
    CancelIoEx(pipe_.get(), &ov);
  }
  // Waits (TRUE) until the kernel has let go of the buffer and the OVERLAPPED, also after a
  // cancel.
  if (GetOverlappedResult(pipe_.get(), &ov, &transferred, TRUE)) {
    // Completed after all, possibly in the same instant as the time-out.
    return transferred > 0 ? IoStatus::kOk : status;
  }
  const DWORD error = GetLastError();
  // After our own cancel the error only says that the operation was aborted; the reason is in
  // status.
  if (status != IoStatus::kOk) return status;
  return IsGone(error) ? IoStatus::kClosed : IoStatus::kFailed;
}

IoStatus PipeStream::WriteAll(std::string_view bytes, Clock::time_point deadline, HANDLE cancel) {
  while (!bytes.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = event_.get();
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    // An immediate success also goes through Finish, which fetches the byte count.
    if (!WriteFile(pipe_.get(), bytes.data(), size, nullptr, &ov)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return IsGone(error) ? IoStatus::kClosed : IoStatus::kFailed;
    }
    const IoStatus status = Finish(ov, written, deadline, cancel);
    // Some bytes may already be in the pipe, so the peer can be left with part of a frame.
    if (status != IoStatus::kOk) return status;
    if (written == 0) return IoStatus::kFailed;
    bytes.remove_prefix(written);
  }
  return IoStatus::kOk;
}

IoStatus PipeStream::ReadSome(size_t wanted, Clock::time_point deadline, HANDLE cancel) {
  // Rewinds only when everything was handed out, so no unread byte is lost.
  if (in_pos_ > 0 && in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  }
  const size_t chunk = std::clamp<size_t>(wanted, kMinRead, kMaxRead);
  const size_t old_size = in_.size();
  in_.resize(old_size + chunk);
  OVERLAPPED ov{};
  ov.hEvent = event_.get();
  DWORD got = 0;
  if (!ReadFile(pipe_.get(), in_.data() + old_size, static_cast<DWORD>(chunk), nullptr, &ov)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
      in_.resize(old_size);
      return IsGone(error) ? IoStatus::kClosed : IoStatus::kFailed;
    }
  }
  IoStatus status = Finish(ov, got, deadline, cancel);
  // Cuts the buffer back to what arrived, so that Buffered() never counts unfilled bytes.
  in_.resize(old_size + got);
  if (status == IoStatus::kOk && got == 0) status = IoStatus::kFailed;
  return status;
}

ReadStatus PipeStream::ReadFrame(std::string& body, Clock::time_point idle_deadline,
                                 Clock::duration frame_timeout, HANDLE cancel) {
  Clock::time_point deadline = idle_deadline;
  bool begun = Buffered() > 0;
  const auto begin_frame = [&] {
    begun = true;
    if (frame_timeout > Clock::duration::zero()) deadline = Clock::now() + frame_timeout;
  };
  // Surplus bytes of the last read already begin this frame, so its time limit starts now.
  if (begun) begin_frame();
  const auto fill = [&](size_t needed) -> ReadStatus {
    while (Buffered() < needed) {
      const IoStatus s = ReadSome(needed - Buffered(), deadline, cancel);
      if (s == IoStatus::kOk) {
        if (!begun) begin_frame();
        continue;
      }
      switch (s) {
        case IoStatus::kTimeout:
          return begun ? ReadStatus::kStalled : ReadStatus::kIdle;
        case IoStatus::kCancelled:
          return ReadStatus::kCancelled;
        case IoStatus::kClosed:
          return begun || Buffered() > 0 ? ReadStatus::kTruncated : ReadStatus::kClosed;
        default:
          return ReadStatus::kFailed;
      }
    }
    return ReadStatus::kOk;
  };
  ReadStatus s = fill(kLengthBytes);
  if (s != ReadStatus::kOk) return s;
  uint32_t length = 0;
  // The prefix is little-endian: bytes 05 01 and then zeros give 5 + 256 = 261.
  for (size_t i = 0; i < kLengthBytes; ++i) {
    length |= static_cast<uint32_t>(static_cast<unsigned char>(in_[in_pos_ + i])) << (8 * i);
  }
  // Checked before the body is awaited, so a huge prefix cannot make the buffer grow.
  if (length > ipc::kMaxFrameBytes) return ReadStatus::kTooLarge;
  s = fill(kLengthBytes + length);
  if (s != ReadStatus::kOk) return s;
  body.assign(in_, in_pos_ + kLengthBytes, length);
  in_pos_ += kLengthBytes + length;
  return ReadStatus::kOk;
}

}  // namespace msgbus
