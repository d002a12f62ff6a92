#include "graphics/graphic_info_detector.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/launch/command_line.h"
#include "common/launch/run_de_elevated.h"
#include "common/launch/run_shell.h"
#include "common/main_program.h"
#include "common/scope_guard.h"
#include "corelib/gstring.h"
#include "corelib/misc.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "corelib/reg.h"
#include "graphics/adapter_enumeration.h"
#include "graphics/d3dkmt.h"
#include "graphics/dedicated_gpu_memory.h"
#include "graphics/dxdiag_card_choice.h"
#include "graphics/dxdiag_report.h"
#include "graphics/exe_name_prefix.h"
#include "graphics/gpu_preference.h"
#include "graphics/nvidia_profile.h"

namespace graphics {
namespace {

constexpr wchar_t kAssistantName[] = L"PivoraAssistant.exe";
constexpr wchar_t kDXDiagSubkey[] = L"dxdiag.exe";

// The OpenGL check runs again once this much time (15 days, in the
// milliseconds of base::misc::Duration) has passed.
constexpr uint64_t kOpenglCheckIntervalMs = 1296000000;
constexpr wchar_t kOpenglCheckName[] =
    L"FetchOpenglInfo"
    L"PivoraAssistant.exe";
// The assistant's exit code for a finished check.
constexpr int32_t kCheckDone = 1000;

constexpr int kDelayedTaskSeconds = 60;

// Cache value names.
constexpr wchar_t kOpenglVendor[] = L"OpenglVendor";
constexpr wchar_t kOpenglRenderer[] = L"OpenglRenderer";
constexpr wchar_t kOpenglVersion[] = L"OpenglVersion";
constexpr wchar_t kOpenglMajorVersion[] = L"OpenglMajorVersion";
constexpr wchar_t kOpenglMinorVersion[] = L"OpenglMinorVersion";
constexpr wchar_t kOpenglDriverVersion[] = L"OpenglDriverVersion";
constexpr wchar_t kOpenglDriverPublishDate[] = L"OpenglDriverPublishDate";
constexpr wchar_t kSecondGcVendor[] = L"SecondGCVendor";
constexpr wchar_t kSecondGcRenderer[] = L"SecondGCRenderer";
constexpr wchar_t kSecondGcDriverVersion[] = L"SecondGCDriverVersion";
constexpr wchar_t kSecondGcDriverPublishDate[] = L"SecondGCDriverPublishDate";
constexpr wchar_t kGraphicCardCount[] = L"GraphicCardCount";
constexpr wchar_t kDedicatedGpuMemoryBytes[] = L"DedicatedGpuMemoryBytes";

std::wstring CacheKey(bool dxdiag_side) {
  return MultiInst::Instance()->GetOskvarEnvRegRoot() + L"\\GraphicInfo\\" +
         (dxdiag_side ? kDXDiagSubkey : kAssistantName);
}

// A file-system entry of that name; one whose status cannot be read counts
// as absent.
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(buffer, length);
}

// Stops the delayed dxdiag task when the process exits. The detector itself
// is never destroyed: the start-up probe thread may still be inside
// FetchOpenglInfo then, reading and writing its members.
struct ExitHook {
  GraphicInfoDetector* detector;
  ~ExitHook() { detector->StopDelayedWork(); }
};

}  // namespace

GraphicInfoDetector& GraphicInfoDetector::Instance() {
  static GraphicInfoDetector* const instance = new GraphicInfoDetector();
  static const ExitHook exit_hook{instance};
  return *instance;
}

GraphicInfoDetector::GraphicInfoDetector() {
  LoadOpenglInfo();
  LoadDXDiagInfo();
}

std::string GraphicInfoDetector::OpenglRenderer() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return opengl_renderer_;
}

std::string GraphicInfoDetector::GraphicsVendor() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return graphics_vendor_;
}

std::string GraphicInfoDetector::OpenglVersion() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return opengl_version_;
}

std::string GraphicInfoDetector::OpenglDriverVersion() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return opengl_driver_version_;
}

std::string GraphicInfoDetector::OpenglDriverPublishDate() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return opengl_driver_publish_date_;
}

int32_t GraphicInfoDetector::GraphicCardCount() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return static_cast<int32_t>(graphic_card_count_);
}

uint64_t GraphicInfoDetector::DedicatedGpuMemoryBytes() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return dedicated_gpu_memory_bytes_;
}

void GraphicInfoDetector::StoreDedicatedGpuMemoryBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  dedicated_gpu_memory_bytes_ = bytes;
}

std::string GraphicInfoDetector::SecondGcRenderer() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return second_gc_renderer_;
}

std::string GraphicInfoDetector::SecondGcVendor() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return second_gc_vendor_;
}

std::string GraphicInfoDetector::SecondGcDriverVersion() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return second_gc_driver_version_;
}

std::string GraphicInfoDetector::SecondGcDriverPublishDate() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return second_gc_driver_publish_date_;
}

GraphicFacts GraphicInfoDetector::Snapshot() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return GraphicFacts{
      .ready = ready_,
      .opengl_info_valid = opengl_info_valid_,
      .opengl_major_version = opengl_major_version_,
      .opengl_minor_version = opengl_minor_version_,
      .opengl_vendor = opengl_vendor_,
      .opengl_renderer = opengl_renderer_,
      .opengl_version = opengl_version_,
      .graphics_vendor = graphics_vendor_,
      .opengl_driver_version = opengl_driver_version_,
      .opengl_driver_publish_date = opengl_driver_publish_date_,
      .second_gc_vendor = second_gc_vendor_,
      .second_gc_renderer = second_gc_renderer_,
      .second_gc_driver_version = second_gc_driver_version_,
      .second_gc_driver_publish_date = second_gc_driver_publish_date_,
      .graphic_card_count = graphic_card_count_,
      .dedicated_gpu_memory_bytes = dedicated_gpu_memory_bytes_,
  };
}

bool GraphicInfoDetector::WaitForReady(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(data_mutex_);
  return ready_cv_.wait_for(lock, timeout, [this] { return ready_; });
}

bool GraphicInfoDetector::WaitForSecondCard(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(second_card_mutex_);
  return second_card_cv_.wait_for(lock, timeout, [this] { return second_card_done_; });
}

void GraphicInfoDetector::FetchOpenglInfo() {
  const std::wstring path = GetAssistantPath();
  if (!path.empty()) {
    base::misc::Duration interval(kOpenglCheckName, HKEY_CURRENT_USER);
    if (interval.CheckElapsed(kOpenglCheckIntervalMs)) {
      RunOpenglCheck();
      if (param::IsMainProgram()) {
        SetSecondCardDone(false);
        std::call_once(dxdiag_start_once_, [] {
          std::thread([] {
            std::vector<GraphicDriverInfoFromDXDiag> devices;
            RunDXDiag(devices);
            Instance().UpdateDriverInfosFromDXDiag(devices);
          }).detach();
        });
      }
    } else {
      bool second_card_missing = false;
      {
        std::lock_guard<std::mutex> lock(data_mutex_);
        second_card_missing = !opengl_renderer_.empty() && second_gc_renderer_.empty();
      }
      if (second_card_missing && param::IsMainProgram() && !HasGraphicCardCount()) {
        SetSecondCardDone(false);
        DelayGetSecondGraphicCardInfo();
      }
    }
    LoadOpenglInfo();
  }
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    ready_ = true;
  }
  ready_cv_.notify_all();
}

int32_t GraphicInfoDetector::RunOpenglCheck() {
  const std::wstring path = GetAssistantPath();
  if (path.empty()) return kCheckDone;
  SetHighPerformanceGpuPreference(path);
  ApplyNvidiaProfile(path);

  const LaunchOptionMap options = {{L"check-opengl-process", base::process::GetCurrentExeName()}};
  uint32_t exit_code = 0;
  RunDeElevated(path, BuildCommandLine(options), &exit_code);
  if (exit_code == static_cast<uint32_t>(kCheckDone) && LoadOpenglInfo()) return kCheckDone;
  return static_cast<int32_t>(RunShellWithTimeout(path, BuildCommandLine(options), L""));
}

bool GraphicInfoDetector::LoadOpenglInfo() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  opengl_vendor_ = ReadRegString(kOpenglVendor, false);
  opengl_renderer_ = ReadRegString(kOpenglRenderer, false);
  opengl_version_ = ReadRegString(kOpenglVersion, false);
  opengl_major_version_ = static_cast<uint32_t>(ReadRegU64(kOpenglMajorVersion, false));
  opengl_minor_version_ = static_cast<uint32_t>(ReadRegU64(kOpenglMinorVersion, false));
  graphics_vendor_ = ClassifyVendor(opengl_vendor_, opengl_renderer_);
  opengl_info_valid_ = !opengl_vendor_.empty() && !opengl_renderer_.empty() &&
                       !opengl_version_.empty() && opengl_major_version_ != 0 &&
                       opengl_minor_version_ != 0 && !graphics_vendor_.empty();
  return opengl_info_valid_;
}

void GraphicInfoDetector::LoadDXDiagInfo() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  opengl_driver_version_ = ReadRegString(kOpenglDriverVersion, true);
  opengl_driver_publish_date_ = ReadRegString(kOpenglDriverPublishDate, true);
  second_gc_vendor_ = ReadRegString(kSecondGcVendor, true);
  second_gc_renderer_ = ReadRegString(kSecondGcRenderer, true);
  second_gc_driver_version_ = ReadRegString(kSecondGcDriverVersion, true);
  second_gc_driver_publish_date_ = ReadRegString(kSecondGcDriverPublishDate, true);
  const uint64_t count = ReadRegU64(kGraphicCardCount, true);
  graphic_card_count_ = count == 0 ? 1 : static_cast<uint32_t>(count);
  dedicated_gpu_memory_bytes_ = ReadRegU64(kDedicatedGpuMemoryBytes, true);
}

std::wstring GraphicInfoDetector::GetAssistantPath() {
  for (const std::wstring& dir :
       {base::process::GetCurrentExePath(),
        MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false)}) {
    // An unknown directory is no candidate: "\PivoraAssistant.exe" would
    // name the current drive's root.
    if (dir.empty()) continue;
    const std::wstring path = dir + L"\\" + kAssistantName;
    if (Exists(path)) return path;
  }
  return {};
}

void GraphicInfoDetector::WriteRegString(const std::wstring& name, const std::string& value,
                                         bool dxdiag_side) {
  const std::wstring key = CacheKey(dxdiag_side);
  const std::wstring data = base::gstring::FromUtf8(value);
  base::reg::SetValue(HKEY_CURRENT_USER, key, name, data);
  base::reg::SetValue(HKEY_LOCAL_MACHINE, key, name, data);
}

void GraphicInfoDetector::WriteRegU64(const std::wstring& name, uint64_t value, bool dxdiag_side) {
  const std::wstring key = CacheKey(dxdiag_side);
  base::reg::SetValue(HKEY_CURRENT_USER, key, name, value);
  base::reg::SetValue(HKEY_LOCAL_MACHINE, key, name, value);
}

std::string GraphicInfoDetector::ReadRegString(const std::wstring& name, bool dxdiag_side) {
  const std::wstring key = CacheKey(dxdiag_side);
  const std::string user =
      base::gstring::ToUtf8(base::reg::GetValue(HKEY_CURRENT_USER, key, name, L"", false));
  if (!user.empty()) return user;
  return base::gstring::ToUtf8(base::reg::GetValue(HKEY_LOCAL_MACHINE, key, name, L"", false));
}

uint64_t GraphicInfoDetector::ReadRegU64(const std::wstring& name, bool dxdiag_side) {
  const std::wstring key = CacheKey(dxdiag_side);
  const uint64_t user = base::reg::GetValue(HKEY_CURRENT_USER, key, name, uint64_t{0});
  if (user != 0) return user;
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, key, name, uint64_t{0});
}

bool GraphicInfoDetector::HasGraphicCardCount() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return base::reg::IsExist(HKEY_LOCAL_MACHINE, CacheKey(true), kGraphicCardCount);
}

void GraphicInfoDetector::RunDXDiag(std::vector<GraphicDriverInfoFromDXDiag>& devices) {
  const std::wstring system = SystemDirectory();
  const std::wstring temp = MultiInst::Instance()->GetTempOskvarDirectory(0, true);
  if (system.empty() || temp.empty()) return;
  const std::wstring report =
      temp + GetExeNamePrefix(base::process::GetCurrentExeName()) + L"dxdiag.log";
  // By its full path: a bare name would be looked up in the current
  // directory and PATH too. The report's path is quoted: the temporary
  // directory may hold blanks.
  uint32_t exit_code = 0;
  if (RunShell(system + L"\\dxdiag.exe", L"/t \"" + report + L"\"", &exit_code, true, L"", true) !=
          0 ||
      exit_code != 0) {
    return;
  }
  std::wifstream stream{std::filesystem::path(report)};
  if (!stream.is_open()) return;
  ParseDXDiagReport(stream, devices);
}

void GraphicInfoDetector::DelayGetSecondGraphicCardInfo() {
  std::call_once(dxdiag_start_once_, [this] {
    delayed_task_ = std::async(std::launch::async, [this] {
      for (int i = 0; i < kDelayedTaskSeconds; ++i) {
        if (stop_) return;
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(1));
      }
      if (stop_) return;
      std::vector<GraphicDriverInfoFromDXDiag> devices;
      RunDXDiag(devices);
      Instance().UpdateDriverInfosFromDXDiag(devices);
    });
  });
}

void GraphicInfoDetector::StopDelayedWork() {
  stop_ = true;
  // Passing the once-flag makes delayed_task_ readable here, and keeps any
  // dxdiag work from starting later.
  std::call_once(dxdiag_start_once_, [] {});
  if (delayed_task_.valid()) delayed_task_.wait();
}

void GraphicInfoDetector::UpdateDriverInfosFromDXDiag(
    const std::vector<GraphicDriverInfoFromDXDiag>& devices) {
  std::unique_lock<std::mutex> dxdiag_lock(dxdiag_mutex_);
  bool vendor_known = false;
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    vendor_known = !opengl_vendor_.empty();
  }
  if (!vendor_known) {
    dxdiag_infos_ = devices;
    return;
  }
  dxdiag_lock.unlock();
  FillGraphicDriverInfosFromDXDiag(devices);
}

void GraphicInfoDetector::FillGraphicDriverInfosFromDXDiag(
    const std::vector<GraphicDriverInfoFromDXDiag>& devices) {
  std::call_once(fill_once_, [&] {
    // Declared before the lock: it announces the end once the lock is gone.
    ScopeGuard done([this] { SetSecondCardDone(true); });
    std::lock_guard<std::mutex> lock(data_mutex_);
    const auto choice = ChooseDXDiagCards(opengl_vendor_, opengl_renderer_, devices);
    if (!choice) return;
    if (choice->primary) {
      const GraphicDriverInfoFromDXDiag& primary = devices[*choice->primary];
      opengl_driver_version_ = primary.driver_version;
      opengl_driver_publish_date_ = primary.driver_date;
    }
    if (choice->second) {
      const GraphicDriverInfoFromDXDiag& second = devices[*choice->second];
      second_gc_vendor_ = second.manufacturer;
      second_gc_renderer_ = second.card_name;
      second_gc_driver_version_ = second.driver_version;
      second_gc_driver_publish_date_ = second.driver_date;
      graphic_card_count_ = 2;
    }
    SaveDXDiagInfo();
  });
}

void GraphicInfoDetector::SaveDXDiagInfo() {
  const std::pair<const wchar_t*, const std::string*> texts[] = {
      {kOpenglDriverVersion, &opengl_driver_version_},
      {kOpenglDriverPublishDate, &opengl_driver_publish_date_},
      {kSecondGcVendor, &second_gc_vendor_},
      {kSecondGcRenderer, &second_gc_renderer_},
      {kSecondGcDriverVersion, &second_gc_driver_version_},
      {kSecondGcDriverPublishDate, &second_gc_driver_publish_date_},
  };
  for (const auto& [name, value] : texts) {
    if (!value->empty()) WriteRegString(name, *value, true);
  }
  WriteRegU64(kGraphicCardCount, graphic_card_count_, true);
  WriteRegU64(kDedicatedGpuMemoryBytes, dedicated_gpu_memory_bytes_, true);
}

void GraphicInfoDetector::SetSecondCardDone(bool done) {
  {
    std::lock_guard<std::mutex> lock(second_card_mutex_);
    second_card_done_ = done;
  }
  if (done) second_card_cv_.notify_all();
}

bool GraphicInfoDetector::EnumAdapters(std::vector<AdapterInfo>& adapters,
                                       std::vector<AdapterInfo>& indirect_display_adapters,
                                       std::vector<AdapterInfo>& software_adapters) {
  const auto& api = d3dkmt::SystemFunctions();
  return api && EnumerateAdapters(*api, adapters, indirect_display_adapters, software_adapters);
}

uint64_t GraphicInfoDetector::QueryDedicatedGpuMemory() {
  std::vector<AdapterInfo> adapters;
  std::vector<AdapterInfo> indirect_display_adapters;
  std::vector<AdapterInfo> software_adapters;
  if (!Instance().EnumAdapters(adapters, indirect_display_adapters, software_adapters)) return 0;
  return ChooseDedicatedGpuMemory(adapters);
}

}  // namespace graphics
