/*
 * Carries out the client half of one exchange: get a connection, write the request, read one frame
 * and check that it answers this request. SendRequest runs these steps under a single deadline,
 * taking the stream from ConnectionPool or from Connect. A pooled stream goes back only after a
 * matching answer; on any failure it is destroyed, so a late answer cannot be mistaken for that of
 * a later request. The pool is shared by the whole process and guarded by its mutex.
 */
#include "client.h"

#include <algorithm>
#include <atomic>

#include "log.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace msgbus {
namespace {

// The server closes connections idle for 120 s by default; reusing only
// younger ones keeps clear of that edge.
constexpr auto kReuseWindow = std::chrono::seconds(60);
constexpr size_t kMaxIdlePerPipe = 8;
constexpr DWORD kPeerPollMs = 10;
constexpr DWORD kBusyWaitSliceMs = 50;

// Opens a client end of the pipe before the deadline.
TransportCode Connect(const std::wstring& pipe_name, const ExchangeOptions& options,
                      std::unique_ptr<PipeStream>& out) {
  for (;;) {
    // SECURITY_IDENTIFICATION: the server may learn who we are but never act
    // as us.
    HANDLE h = CreateFileW(
        pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out = PipeStream::Make(winutil::UniqueHandle(h));
      return out ? TransportCode::kOk : TransportCode::kInternal;
    }
    // The error code is saved at once, before other calls can change it.
    const DWORD error = GetLastError();
    const DWORD left = MillisecondsUntil(options.deadline);
    if (error == ERROR_PIPE_BUSY) {
      if (left == 0) return TransportCode::kTimeout;
      // The wait is cut into slices so that the open is retried regularly. When the wait fails,
      // perhaps at once, the short sleep keeps the loop from spinning.
      if (!WaitNamedPipeW(pipe_name.c_str(), std::min(left, kBusyWaitSliceMs))) Sleep(1);
      continue;
    }
    // Once the deadline has passed, a pipe that still does not exist gives kNoPeer, not kTimeout.
    if (error == ERROR_FILE_NOT_FOUND && options.wait_for_peer && left > 0) {
      Sleep(std::min(left, kPeerPollMs));
      continue;
    }
    if (error != ERROR_FILE_NOT_FOUND) {
      Log(LogLevel::kWarning, "cannot open pipe {} (error {})", winutil::WideToUtf8(pipe_name),
          error);
    }
    return TransportCode::kNoPeer;
  }
}

TransportCode FromRead(ReadStatus status) {
  switch (status) {
    case ReadStatus::kIdle:
    case ReadStatus::kStalled:
      return TransportCode::kTimeout;
    case ReadStatus::kTooLarge:
      return TransportCode::kBadReply;
    default:
      return TransportCode::kConnectionLost;
  }
}

}  // namespace

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool* pool = new ConnectionPool;  // used until process exit
  return *pool;
}

// Takes the most recently returned stream first. Entries are in order of age, so if the newest is
// too old the loop discards the whole list and returns null; with streams idle for 70 and 10
// seconds, the 10-second one is returned and the other stays.
std::unique_ptr<PipeStream> ConnectionPool::Take(const std::wstring& pipe_name) {
  std::lock_guard lock(mutex_);
  const auto it = idle_.find(pipe_name);
  if (it == idle_.end()) return nullptr;
  auto& list = it->second;
  const auto now = Clock::now();
  while (!list.empty()) {
    Idle idle = std::move(list.back());
    list.pop_back();
    if (now - idle.since < kReuseWindow) return std::move(idle.stream);
  }
  return nullptr;
}

void ConnectionPool::Put(const std::wstring& pipe_name, std::unique_ptr<PipeStream> stream) {
  std::lock_guard lock(mutex_);
  auto& list = idle_[pipe_name];
  // The front entry has been idle the longest, so it is the one to give up.
  if (list.size() >= kMaxIdlePerPipe) list.erase(list.begin());
  list.push_back(Idle{std::move(stream), Clock::now()});
}

void ConnectionPool::Clear() {
  std::map<std::wstring, std::vector<Idle>> idle;
  {
    std::lock_guard lock(mutex_);
    // Swapping the map out lets the streams be destroyed after the lock is released.
    idle.swap(idle_);
  }
}

uint64_t NextSeq() {
  // Numbering starts at 1, because 0 in an error frame stands for a request that could not be
  // read.
  static std::atomic<uint64_t> seq{0};
  return ++seq;
}

Clock::time_point DeadlineAfter(uint64_t timeout_ms) {
  // Without the cap, a huge time-out would overflow the signed arithmetic of the time point.
  constexpr uint64_t kCapMs = 0x7FFFFFFF;
  return Clock::now() + std::chrono::milliseconds(std::min(timeout_ms, kCapMs));
}

Exchange SendRequest(const std::wstring& pipe_name, const std::string& request, uint64_t seq,
                     const ExchangeOptions& options) {
  Exchange result;
  std::unique_ptr<PipeStream> stream;
  bool reused = false;
  if (options.pooled) {
    stream = ConnectionPool::Instance().Take(pipe_name);
    reused = stream != nullptr;
  }
  for (;;) {
    if (!stream) {
      result.code = Connect(pipe_name, options, stream);
      if (result.code != TransportCode::kOk) return result;
      reused = false;
    }
    const IoStatus written = stream->WriteAll(request, options.deadline, nullptr);
    if (written == IoStatus::kOk) break;
    // A pooled connection the server has since closed took nothing in:
    // sending again on a new one cannot run the request twice.
    if (written == IoStatus::kClosed && reused) {
      stream.reset();
      continue;
    }
    result.code =
        written == IoStatus::kTimeout ? TransportCode::kTimeout : TransportCode::kConnectionLost;
    return result;
  }
  // The code is still kOk here. The stream is closed on return and not pooled, because no answer
  // has shown it to be ready for another request.
  if (!options.want_answer) return result;
  std::string body;
  const ReadStatus read =
      stream->ReadFrame(body, options.deadline, Clock::duration::zero(), nullptr);
  if (read != ReadStatus::kOk) {
    result.code = FromRead(read);
    return result;
  }
  uint64_t answer_seq = 0;
  std::string why;
  auto frame = DecodeFrame(body, &answer_seq, &why);
  // An error with sequence number 0 answers a request the peer could not read.
  const bool ours =
      frame && ((frame->seq == seq &&
                 (frame->kind == FrameKind::kReply || frame->kind == FrameKind::kAck)) ||
                (frame->kind == FrameKind::kError && (frame->seq == seq || frame->seq == 0)));
  // An error frame for this request passes the check too, so kOk means only that the peer
  // answered; the caller has to look at the frame kind.
  if (!ours) {
    Log(LogLevel::kWarning, "unreadable answer from {}: {}", winutil::WideToUtf8(pipe_name),
        frame ? "not the answer to this request" : why);
    result.code = TransportCode::kBadReply;
    return result;
  }
  result.answer = std::move(*frame);
  if (options.pooled) ConnectionPool::Instance().Put(pipe_name, std::move(stream));
  return result;
}

}  // namespace msgbus
