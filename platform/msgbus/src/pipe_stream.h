#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "winutil/unique_handle.h"

namespace msgbus {

using Clock = std::chrono::steady_clock;

enum class IoStatus {
  kOk,
  kTimeout,    // the deadline passed
  kCancelled,  // the cancel event was set
  kClosed,     // the other end has gone
  kFailed,     // any other I/O error
};

enum class ReadStatus {
  kOk,         // a whole frame is in the body
  kIdle,       // no frame began before the idle deadline
  kCancelled,  // the cancel event was set
  kClosed,     // the peer closed between frames
  kTruncated,  // the peer closed inside a frame
  kStalled,    // a frame began but was not complete in time
  kTooLarge,   // the length prefix is over the frame limit
  kFailed,     // another I/O error
};

// One end of a connected pipe opened for overlapped I/O, reading and writing
// length-prefixed frames with time limits. Not thread-safe: one exchange at
// a time.
class PipeStream {
 public:
  // Null when no event can be made for the pipe's I/O.
  static std::unique_ptr<PipeStream> Make(winutil::UniqueHandle pipe);

  HANDLE Handle() const { return pipe_.get(); }

  // Writes every byte before the deadline; cancel may be null.
  IoStatus WriteAll(std::string_view bytes, Clock::time_point deadline, HANDLE cancel);

  // Reads one frame body. The first byte must come before idle_deadline; once
  // a frame has begun the rest must come within frame_timeout of that moment
  // (zero: before idle_deadline). cancel may be null.
  ReadStatus ReadFrame(std::string& body, Clock::time_point idle_deadline,
                       Clock::duration frame_timeout, HANDLE cancel);

 private:
  PipeStream(winutil::UniqueHandle pipe, winutil::UniqueHandle event);

  // Appends what the pipe has (at least one byte) to in_.
  IoStatus ReadSome(size_t wanted, Clock::time_point deadline, HANDLE cancel);
  // Completes one overlapped operation, cancelling it on time-out or cancel.
  IoStatus Finish(OVERLAPPED& ov, DWORD& transferred, Clock::time_point deadline, HANDLE cancel);
  size_t Buffered() const { return in_.size() - in_pos_; }

  winutil::UniqueHandle pipe_;
  winutil::UniqueHandle event_;
  std::string in_;  // bytes read but not yet handed out, from in_pos_ on
  size_t in_pos_ = 0;
};

// Milliseconds left before the deadline, rounded up, for Win32 waits.
DWORD MillisecondsUntil(Clock::time_point deadline);

}  // namespace msgbus
