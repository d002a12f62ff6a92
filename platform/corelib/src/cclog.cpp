#include "corelib/cclog.h"

#include <cwchar>
#include <cwctype>
#include <thread>

#include "cclog_exit.h"
#include "corelib/directory.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "paths.h"
#include "unique_handle.h"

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

// Keeps corelib loaded for the rest of the process: its writer thread runs
// corelib's code until the process ends, so the library must not unload.
void PinLibrary() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinLibrary), &self);
}

}  // namespace

// Moves queued lines to the file. The writer takes the whole queue as one
// batch and writes it in runs. Each run is written under the file's mutex,
// which the exit drain takes too, with the file size before the write noted:
// when the writer dies in the middle of a run, the drain finds from the file
// size how much of it reached the file and writes exactly the rest. So at
// exit no line is lost or written twice, whether the writer was killed at
// once (Windows) or still runs for a moment (Wine ends threads asynchronously).
class CclogWriter {
 public:
  CclogWriter(cclog& log, std::wstring path) : log_(log), path_(std::move(path)) {
    if (!path_.empty()) {
      file_mutex_.Reset(CreateMutexW(nullptr, FALSE, FileMutexName(path_).c_str()));
    }
    // Without a name the mutex still keeps the writer and the drain apart.
    if (!file_mutex_.valid()) file_mutex_.Reset(CreateMutexW(nullptr, FALSE, nullptr));
    file_ = OpenFile();
    std::thread([this] { Run(); }).detach();
  }

  const std::wstring& path() const { return path_; }

  void Flush() {
    AcquireSRWLockExclusive(&log_.lock_);
    const uint64_t target = taken_count_ + log_.queue_.size();
    while (written_count_ < target) {
      SleepConditionVariableSRW(&written_cv_, &log_.lock_, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&log_.lock_);
  }

  // Runs at process exit. No memory is allocated (a killed thread may hold
  // the heap's lock) and nothing is waited for without bound.
  void DrainAtExit() noexcept {
    // A thread still running releases the lock soon; one killed while holding
    // it may have left the queue half changed: give up on it then.
    bool locked = false;
    for (int attempt = 0; attempt < kExitLockAttempts && !locked; ++attempt) {
      locked = TryAcquireSRWLockExclusive(&log_.lock_);
      if (!locked) Sleep(1);
    }
    if (!locked) return;
    // The lock is kept from here on: a writer or logger still running must
    // not take lines from the queue once they are written here.
    MutexHold hold(file_mutex_.get(), kExitFileWaitMs);
    drained_ = true;
    corelib::UniqueHandle own_file;
    HANDLE file = file_.get();
    if (!file_.valid()) {
      own_file = OpenFile();
      file = own_file.get();
    }
    if (run_pending_) {
      const uint64_t size = FileSize(file);
      if (size >= run_start_ && size - run_start_ < run_.size()) {
        WriteAll(file, run_.data() + (size - run_start_), run_.size() - (size - run_start_));
      }
      next_ = run_end_;
    }
    for (size_t i = next_; i < taken_.size(); ++i) WriteLine(file, taken_[i]);
    for (const std::string& line : log_.queue_) WriteLine(file, line);
  }

 private:
  static constexpr size_t kRunLines = 256;
  static constexpr int kExitLockAttempts = 50;
  static constexpr DWORD kFileWaitMs = 5000;
  static constexpr DWORD kExitFileWaitMs = 1000;

  corelib::UniqueHandle OpenFile() const noexcept {
    if (path_.empty()) return {};
    return corelib::UniqueHandle(
        CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  static bool Valid(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

  static uint64_t FileSize(HANDLE file) noexcept {
    LARGE_INTEGER size = {};
    if (!Valid(file) || !GetFileSizeEx(file, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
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

  static void WriteLine(HANDLE file, const std::string& line) noexcept {
    char buffer[4096];
    if (line.size() + 2 <= sizeof buffer) {
      memcpy(buffer, line.data(), line.size());
      buffer[line.size()] = '\r';
      buffer[line.size() + 1] = '\n';
      WriteAll(file, buffer, line.size() + 2);
    } else {
      WriteAll(file, line.data(), line.size());
      WriteAll(file, "\r\n", 2);
    }
  }

  // Writes taken_ from next_ on; false once the exit drain has taken over.
  bool WriteTaken() {
    while (next_ < taken_.size()) {
      MutexHold hold(file_mutex_.get(), kFileWaitMs);
      if (drained_) return false;
      if (!file_.valid()) file_ = OpenFile();
      const size_t end = next_ + kRunLines < taken_.size() ? next_ + kRunLines : taken_.size();
      run_.clear();
      for (size_t k = next_; k < end; ++k) {
        run_ += taken_[k];
        run_ += "\r\n";
      }
      run_start_ = FileSize(file_.get());
      run_end_ = end;
      run_pending_ = true;
      WriteAll(file_.get(), run_.data(), run_.size());
      next_ = end;
      run_pending_ = false;
    }
    return true;
  }

  void Run() {
    for (;;) {
      AcquireSRWLockExclusive(&log_.lock_);
      while (log_.queue_.empty()) SleepConditionVariableSRW(&log_.cv_, &log_.lock_, INFINITE, 0);
      taken_.swap(log_.queue_);
      next_ = 0;
      const size_t n = taken_.size();
      taken_count_ += n;
      ReleaseSRWLockExclusive(&log_.lock_);

      if (!WriteTaken()) return;

      // The written lines are freed outside the lock: freeing takes long, and
      // a writer killed while holding the lock would make the exit drain give up.
      std::deque<std::string> done;
      AcquireSRWLockExclusive(&log_.lock_);
      written_count_ += n;
      done.swap(taken_);
      ReleaseSRWLockExclusive(&log_.lock_);
      WakeAllConditionVariable(&written_cv_);
    }
  }

  cclog& log_;
  const std::wstring path_;
  // Serialises appends to path_ of every process and of the exit drain; it
  // guards the run state below and drained_.
  corelib::UniqueHandle file_mutex_;
  corelib::UniqueHandle file_;  // opened by the constructor or the writer thread only
  std::deque<std::string> taken_;  // swapped only under log_.lock_; read by writer and drain
  size_t next_ = 0;           // first line of taken_ not yet written; guarded by file_mutex_
  std::string run_;           // the run being written; guarded by file_mutex_
  uint64_t run_start_ = 0;    // file size before the run; guarded by file_mutex_
  size_t run_end_ = 0;        // taken_ index after the run; guarded by file_mutex_
  bool run_pending_ = false;  // run_ may not be in the file yet; guarded by file_mutex_
  bool drained_ = false;      // the exit drain has taken over; guarded by file_mutex_
  uint64_t taken_count_ = 0;  // guarded by log_.lock_
  uint64_t written_count_ = 0;  // guarded by log_.lock_
  CONDITION_VARIABLE written_cv_ = CONDITION_VARIABLE_INIT;  // wakes Flush; used with log_.lock_
};

cclog::cclog() : tag_("corelib") {}

cclog::~cclog() = default;

cclog& cclog::instance() {
  // Never destroyed: other modules' exit code and the exit drain still use it.
  static cclog* const log = [] {
    auto* created = new cclog();
    PinLibrary();
    created->writer_ = std::make_unique<CclogWriter>(*created, LogFilePath());
    g_writer.store(created->writer_.get());
    return created;
  }();
  return *log;
}

uint32_t cclog::pid() { return GetCurrentProcessId(); }

std::wstring cclog::file_path() const { return writer_->path(); }

void cclog::Flush() { writer_->Flush(); }

void DrainAtProcessExit() noexcept {
  CclogWriter* writer = g_writer.load();
  if (writer != nullptr) writer->DrainAtExit();
}

}  // namespace oskvar
