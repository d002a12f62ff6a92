/*
 * Produces a made-up guest kernel log and rotates its files by size. Start opens the file and
 * launches Run, which writes lines_per_tick lines, then sleeps for interval_ms or until Stop wakes
 * it. A line goes from NextLine, which picks text and stamp, to Write, which calls Rotate first
 * when the file would grow too large. An error that Write returns ends the thread and stays in
 * stop_code_.
 */
#include "dmesg_writer.h"

#include <windows.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <iterator>

#include "self_module.h"
#include "tyvo/tyvo_api.h"

namespace tyvo_sim {

namespace {

constexpr const char* kBootLines[] = {
    "Linux version 5.15.120-pivora (builder@pivora) (clang version 14.0.7, LLD 14.0.7) #1 SMP "
    "PREEMPT",
    "Command line: console=ttyS0 androidboot.hardware=pivora androidboot.selinux=permissive",
    "x86/fpu: Supporting XSAVE feature 0x001: 'x87 floating point registers'",
    "BIOS-provided physical RAM map:",
    "Hypervisor detected: Microsoft Hyper-V",
    "Hyper-V: privilege flags low 0xae7f, high 0x3b8030, hints 0x64e24, misc 0xbed7b2",
    "clocksource: hyperv_clocksource_tsc_page: mask: 0xffffffffffffffff max_cycles: 0x24e6a1710",
    "smp: Bringing up secondary CPUs ...",
    "hv_vmbus: Vmbus version:5.3",
    "hv_storvsc f8b3781a-1e82-4818-a1c3-63d806ec15bb: host adapter ready",
    "EXT4-fs (sda): mounted filesystem with ordered data mode. Opts: (null)",
    "init: init first stage started!",
    "init: Loading SELinux policy",
    "ueventd: ueventd started!",
    "binder: 1:1 ioctl 40046210 77fd1ec8 returned -22",
    "zram0: detected capacity change from 0 to 1073741824",
    "init: Service 'zygote' (pid 312) started",
};

constexpr const char* kRunningLines[] = {
    "healthd: battery l=100 v=5000 t=25.0 h=2 st=2 chg=a",
    "binder: 456:478 transaction failed 29189/-22, size 0-0 line 3147",
    "audit: type=1400 audit(0.0:42): avc: denied { read } for name=\"stat\" dev=\"proc\"",
    "lowmemorykiller: lowmem_shrink: convert oom_adj to oom_score_adj",
    "hv_balloon: Balloon request will be partially fulfilled. Balloon floor reached.",
};

std::wstring RotatedName(const std::wstring& base, uint32_t index) {
  return base + L"." + std::to_wstring(index);
}

}  // namespace

int32_t DmesgWriter::Start(const DmesgOptions& options, EventFn on_event,
                           std::unique_ptr<DmesgWriter>* out) {
  std::unique_ptr<DmesgWriter> writer(new DmesgWriter(options, std::move(on_event)));
  if (int32_t error = writer->Open(false)) {
    return error;
  }
  PinModule();
  writer->thread_ = std::thread([raw = writer.get()] { raw->Run(); });
  *out = std::move(writer);
  return 0;
}

DmesgWriter::~DmesgWriter() { Stop(); }

void DmesgWriter::Stop() {
  {
    // Set under mutex_, so the writer cannot find stop_ false and then miss the notification
    // before it sleeps.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

int32_t DmesgWriter::Open(bool truncate) {
  file_.reset(CreateFileW(options_.file_name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    return static_cast<int32_t>(GetLastError());
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file_.get(), &size);
  file_size_ = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

void DmesgWriter::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Unlocked while writing, so Stop can set the flag without waiting for the disk; a tick that
    // has begun still writes its remaining lines.
    lock.unlock();
    for (uint32_t i = 0; i < options_.lines_per_tick; ++i) {
      if (int32_t error = Write(NextLine())) {
        stop_code_ = error;
        file_.reset();
        on_event_(kTyvoLogWarning, fmt::format(L"kernel log capture to {} ended by error {}",
                                               options_.file_name, error));
        return;
      }
    }
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(options_.interval_ms), [this] { return stop_; });
  }
  file_.reset();
}

std::string DmesgWriter::NextLine() {
  // One reading of the clock, so that the first line stands at exactly 0.
  const auto now = std::chrono::steady_clock::now();
  if (lines_written_ == 0) {
    started_ = now;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - started_);
  // At least one above the last stamp: two lines read at 1500 microseconds get 1500 and 1501.
  uint64_t stamp = std::max<uint64_t>(static_cast<uint64_t>(elapsed.count()),
                                      lines_written_ == 0 ? 0 : last_stamp_us_ + 1);
  last_stamp_us_ = stamp;
  uint64_t n = lines_written_++;
  std::string text;
  if (n < std::size(kBootLines)) {
    text = kBootLines[n];
  } else if (n == std::size(kBootLines)) {
    text = fmt::format("Memory: {}K available, {} CPUs", options_.memory_mb * 1024,
                       options_.processor_count);
  } else {
    text = kRunningLines[n % std::size(kRunningLines)];
  }
  return fmt::format("[{:5}.{:06}] {}\n", stamp / 1000000, stamp % 1000000, text);
}

int32_t DmesgWriter::Write(const std::string& line) {
  // With max_size 1000, a file of 970 bytes takes a line of 30, but one of 980 rotates first. An
  // empty file takes a line of any length, so an oversized line does not rotate for nothing.
  if (file_size_ > 0 && file_size_ + line.size() > options_.max_size) {
    if (int32_t error = Rotate()) {
      return error;
    }
  }
  DWORD written = 0;
  if (!WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return static_cast<int32_t>(GetLastError());
  }
  file_size_ += written;
  return 0;
}

int32_t DmesgWriter::Rotate() {
  file_.reset();
  const std::wstring& base = options_.file_name;
  // With max_count 3, file.2 is deleted, file.1 becomes file.2 and the current file becomes
  // file.1. With 1 nothing is renamed and Open(true) empties the file in place.
  if (options_.max_count > 1) {
    DeleteFileW(RotatedName(base, options_.max_count - 1).c_str());
    // Goes from the highest number down, so a file is moved away before another takes its name.
    // Early on some do not exist yet, so a failed move is passed over.
    for (uint32_t k = options_.max_count - 1; k > 1; --k) {
      MoveFileExW(RotatedName(base, k - 1).c_str(), RotatedName(base, k).c_str(),
                  MOVEFILE_REPLACE_EXISTING);
    }
    // This failure does count: Open(true) would otherwise wipe lines that were not moved aside.
    if (!MoveFileExW(base.c_str(), RotatedName(base, 1).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return static_cast<int32_t>(GetLastError());
    }
  }
  on_event_(kTyvoLogDebug, fmt::format(L"kernel log {} rotated", base));
  return Open(true);
}

}  // namespace tyvo_sim
