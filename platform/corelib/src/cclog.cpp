#include "corelib/cclog.h"

#include <cwchar>
#include <cwctype>
#include <thread>

#include "cclog_exit.h"
#include "corelib/directory.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "paths.h"
#include "winutil/module.h"
#include "winutil/unique_handle.h"

namespace oskvar {
namespace {

std::wstring LogFilePath() {
  const std::wstring temp = MultiInst::Instance()->GetTempOskvarDirectory(kAppdataRoot, false);
  if (temp.empty()) return {};
  const std::wstring dir = corelib::JoinPath(temp, L"logs");
  if (!base::directory::EnsureDirectory(dir)) return {};
  std::wstring name = base::process::GetCurrentExeName();
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return corelib::JoinPath(dir, L"cclog_" + name + L".log");
}

std::atomic<CclogWriter*> g_writer{nullptr};

// Processes with the same exe name share one file. Appends of several
// processes are not atomic under Wine, so a named mutex per file serialises
// them; its name is made from a hash of the lower-cased path.
std::wstring FileMutexName(const std::wstring& path) {
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : path) {
    hash ^= static_cast<uint64_t>(towlower(c));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\PivoraCclog-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Holds a mutex for the scope if it was won within the time limit; an
// abandoned mutex (its holder died) counts as won.
class MutexHold {
 public:
  MutexHold(HANDLE mutex, DWORD timeout_ms) noexcept : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    const DWORD rc = WaitForSingleObject(mutex_, timeout_ms);
    held_ = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  }
  ~MutexHold() {
    if (held_) ReleaseMutex(mutex_);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

}  // namespace

// Takes the queued lines to the file. Lines are queued as bytes in one
// buffer; the writer swaps it for its own emptied one and writes that batch in
// runs of whole lines. Neither buffer is freed by the writer: it makes no heap
// call while lines come and go, so a process that ends in the middle of that
// work does not leave the heap locked by the writer. A buffer left large by an
// unusual burst is freed by the next logging thread instead.
//
// Each run is written under the file's mutex, which the exit drain takes too,
// with the file size before the write noted: when the writer dies in the middle
// of a run, the drain reads back from there how much of it reached the file
// and writes exactly the rest. So at exit no line is lost or written twice,
// whether the writer was killed at once (Windows) or still runs for a moment
// (Wine ends threads asynchronously). One limit is Wine's: it gives a killed
// thread's mutex to the next waiter before the thread has stopped, so where
// several processes of one exe name log to the same file and end mid-run, a
// line there may come out cut or twice.
class CclogWriter {
 public:
  explicit CclogWriter(std::wstring path) : path_(std::move(path)) {
    if (!path_.empty()) {
      file_mutex_.reset(CreateMutexW(nullptr, FALSE, FileMutexName(path_).c_str()));
    }
    // Without a name the mutex still keeps the writer and the drain apart.
    if (!file_mutex_) file_mutex_.reset(CreateMutexW(nullptr, FALSE, nullptr));
    file_ = OpenFile();
    std::thread([this] { Run(); }).detach();
  }

  const std::wstring& path() const { return path_; }

  void Queue(std::string_view line) {
    std::string released;  // freed after the lock
    bool was_empty = false;
    {
      ExclusiveLock hold(lock_);
      if (queue_.empty() && queue_.capacity() > kKeptBytes) released.swap(queue_);
      was_empty = queue_.empty();
      // Reserved first, so that a failure leaves no line without its end.
      queue_.reserve(queue_.size() + line.size() + 2);
      queue_.append(line).append("\r\n", 2);
    }
    // The writer only sleeps on an empty queue.
    if (was_empty) WakeConditionVariable(&queued_cv_);
  }

  void Flush() {
    ExclusiveLock hold(lock_);
    const uint64_t target = taken_bytes_ + queue_.size();
    while (written_bytes_ < target) SleepConditionVariableSRW(&written_cv_, &lock_, INFINITE, 0);
  }

  // Runs at process exit: allocates nothing (a killed thread may hold the
  // heap's lock), opens nothing (opening allocates) and waits for nothing
  // without bound.
  void DrainAtExit() noexcept {
    // A thread still running releases the lock soon; one killed while holding
    // it may have left the queue half changed: give up on it then.
    bool locked = false;
    for (int attempt = 0; attempt < kExitLockAttempts && !locked; ++attempt) {
      locked = TryAcquireSRWLockExclusive(&lock_);
      if (!locked) Sleep(1);
    }
    if (!locked) return;
    // The lock is kept from here on: a writer or logger still running must
    // not take lines from the queue once they are written here.
    MutexHold hold(file_mutex_.get(), kExitFileWaitMs);
    drained_ = true;
    const HANDLE file = file_.get();
    if (run_pending_) {
      const size_t length = run_end_ - next_;
      const size_t done = WrittenAt(file, run_start_, batch_.data() + next_, length);
      WriteAll(file, batch_.data() + next_ + done, length - done);
      next_ = run_end_;
    }
    if (next_ < batch_.size()) WriteAll(file, batch_.data() + next_, batch_.size() - next_);
    WriteAll(file, queue_.data(), queue_.size());
  }

 private:
  static constexpr size_t kRunBytes = 64 * 1024;
  static constexpr size_t kKeptBytes = 1024 * 1024;
  static constexpr int kExitLockAttempts = 50;
  static constexpr DWORD kFileWaitMs = 5000;
  static constexpr DWORD kExitFileWaitMs = 1000;

  class ExclusiveLock {
   public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

   private:
    SRWLOCK& lock_;
  };

  winutil::UniqueHandle OpenFile() const noexcept {
    if (path_.empty()) return {};
    return winutil::UniqueHandle(
        CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  static bool Valid(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

  static uint64_t FileSize(HANDLE file) noexcept {
    LARGE_INTEGER size = {};
    if (!Valid(file) || !GetFileSizeEx(file, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

  // How much of `data`, in whole lines, the file holds at `offset`. It is
  // read back rather than taken from the file size: once the writer died,
  // other processes may have won the abandoned file mutex and appended before
  // the drain. Whole lines, because their lines begin like ours; a line of
  // ours that the writer left cut short is written again whole.
  static size_t WrittenAt(HANDLE file, uint64_t offset, const char* data, size_t size) noexcept {
    char buffer[4096];
    size_t same = 0;
    size_t lines_end = 0;
    while (same < size) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset + same);
      at.OffsetHigh = static_cast<DWORD>((offset + same) >> 32);
      const DWORD want = size - same < sizeof buffer ? static_cast<DWORD>(size - same)
                                                     : static_cast<DWORD>(sizeof buffer);
      DWORD got = 0;
      if (!ReadFile(file, buffer, want, &got, &at) || got == 0) break;
      DWORD k = 0;
      for (; k < got && buffer[k] == data[same]; ++k, ++same) {
        if (data[same] == '\n') lines_end = same + 1;
      }
      if (k < got) break;
    }
    return lines_end;
  }

  static void WriteAll(HANDLE file, const char* data, size_t size) noexcept {
    if (!Valid(file)) return;
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      size -= written;
    }
  }

  // End of the run that starts at `from`: whole lines, at most kRunBytes
  // unless one line alone is longer.
  size_t RunEnd(size_t from) const {
    if (batch_.size() - from <= kRunBytes) return batch_.size();
    const size_t last = batch_.rfind('\n', from + kRunBytes - 1);
    if (last != std::string::npos && last >= from) return last + 1;
    const size_t next = batch_.find('\n', from + kRunBytes);
    return next == std::string::npos ? batch_.size() : next + 1;
  }

  // Writes batch_ from next_ on; false once the exit drain has taken over.
  bool WriteBatch() {
    while (next_ < batch_.size()) {
      MutexHold hold(file_mutex_.get(), kFileWaitMs);
      if (drained_) return false;
      if (!file_) file_ = OpenFile();
      run_end_ = RunEnd(next_);
      run_start_ = FileSize(file_.get());
      run_pending_ = true;
      WriteAll(file_.get(), batch_.data() + next_, run_end_ - next_);
      next_ = run_end_;
      run_pending_ = false;
    }
    return true;
  }

  void Run() {
    for (;;) {
      size_t taken = 0;
      {
        ExclusiveLock hold(lock_);
        while (queue_.empty()) SleepConditionVariableSRW(&queued_cv_, &lock_, INFINITE, 0);
        batch_.swap(queue_);
        next_ = 0;
        taken = batch_.size();
        taken_bytes_ += taken;
      }
      if (!WriteBatch()) return;
      {
        ExclusiveLock hold(lock_);
        written_bytes_ += taken;
        batch_.clear();
      }
      WakeAllConditionVariable(&written_cv_);
    }
  }

  const std::wstring path_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE queued_cv_ = CONDITION_VARIABLE_INIT;   // wakes the writer; used with lock_
  CONDITION_VARIABLE written_cv_ = CONDITION_VARIABLE_INIT;  // wakes Flush; used with lock_
  std::string queue_;           // queued lines, each ended by CRLF; guarded by lock_
  uint64_t taken_bytes_ = 0;    // bytes moved from queue_ to batch_; guarded by lock_
  uint64_t written_bytes_ = 0;  // of those, bytes written; guarded by lock_
  std::string batch_;           // swapped and emptied only under lock_; read by writer and drain
  // Serialises appends to path_ of every process and of the exit drain; it
  // guards the run state below and drained_.
  winutil::UniqueHandle file_mutex_;
  winutil::UniqueHandle file_;  // opened by the constructor or the writer thread only
  size_t next_ = 0;             // first byte of batch_ not yet written; guarded by file_mutex_
  uint64_t run_start_ = 0;      // file size before the run; guarded by file_mutex_
  size_t run_end_ = 0;          // batch_ offset after the run; guarded by file_mutex_
  bool run_pending_ = false;    // the run may not be in the file yet; guarded by file_mutex_
  bool drained_ = false;        // the exit drain has taken over; guarded by file_mutex_
};

cclog::cclog() : tag_("corelib") {}

cclog::~cclog() = default;

cclog& cclog::instance() {
  // Never destroyed: other modules' exit code and the exit drain still use it.
  static cclog* const log = [] {
    auto* created = new cclog();
    // The writer thread runs corelib's code until the process ends, so the
    // library must not unload.
    winutil::PinThisModule();
    created->writer_ = std::make_unique<CclogWriter>(LogFilePath());
    g_writer.store(created->writer_.get());
    return created;
  }();
  return *log;
}

uint32_t cclog::pid() { return GetCurrentProcessId(); }

std::wstring cclog::file_path() const { return writer_->path(); }

void cclog::Flush() { writer_->Flush(); }

void cclog::Queue(std::string_view line) { writer_->Queue(line); }

void DrainAtProcessExit() noexcept {
  CclogWriter* writer = g_writer.load();
  if (writer != nullptr) writer->DrainAtExit();
}

}  // namespace oskvar
