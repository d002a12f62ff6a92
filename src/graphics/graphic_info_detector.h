#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread_annotations.h"
#include "graphics/adapter_info.h"
#include "graphics/graphic_driver_info_from_dxdiag.h"

namespace graphics {

// What the detector holds at one moment, read in one go.
struct GraphicFacts {
  bool ready = false;
  bool opengl_info_valid = false;
  uint32_t opengl_major_version = 0;
  uint32_t opengl_minor_version = 0;
  std::string opengl_vendor;
  std::string opengl_renderer;
  std::string opengl_version;
  std::string graphics_vendor;
  std::string opengl_driver_version;
  std::string opengl_driver_publish_date;
  std::string second_gc_vendor;
  std::string second_gc_renderer;
  std::string second_gc_driver_version;
  std::string second_gc_driver_publish_date;
  uint32_t graphic_card_count = 0;
  uint64_t dedicated_gpu_memory_bytes = 0;

  friend bool operator==(const GraphicFacts&, const GraphicFacts&) = default;
};

// The process's store of the machine's graphics facts, which the telemetry
// parameters report. The facts live in a registry cache under both
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (OskvarEnv root, "GraphicInfo"):
// the assistant PivoraAssistant.exe writes the OpenGL facts of its subkey,
// the main program (an executable named like "Pivora.exe") writes the
// dxdiag facts. Every reader takes data_mutex_ only around its copy, and no
// lock is held while a child process runs, so readers never wait for one.
//
// Lock order: dxdiag_mutex_ before data_mutex_; second_card_mutex_ is never
// held with another lock of the detector.
class GraphicInfoDetector {
 public:
  // The one instance, made and loaded from the cache on first use from any
  // thread. It is never destroyed: the start-up probe thread may still be in
  // FetchOpenglInfo when the process exits. At exit only the delayed dxdiag
  // task is stopped and waited for (StopDelayedWork).
  static GraphicInfoDetector& Instance();

  GraphicInfoDetector(const GraphicInfoDetector&) = delete;
  GraphicInfoDetector& operator=(const GraphicInfoDetector&) = delete;

  // Readers of the telemetry parameters.
  std::string OpenglRenderer() const PIVORA_EXCLUDES(data_mutex_);
  std::string GraphicsVendor() const PIVORA_EXCLUDES(data_mutex_);
  std::string OpenglVersion() const PIVORA_EXCLUDES(data_mutex_);
  std::string OpenglDriverVersion() const PIVORA_EXCLUDES(data_mutex_);
  std::string OpenglDriverPublishDate() const PIVORA_EXCLUDES(data_mutex_);
  int32_t GraphicCardCount() const PIVORA_EXCLUDES(data_mutex_);
  uint64_t DedicatedGpuMemoryBytes() const PIVORA_EXCLUDES(data_mutex_);
  void StoreDedicatedGpuMemoryBytes(uint64_t bytes) PIVORA_EXCLUDES(data_mutex_);
  std::string SecondGcRenderer() const PIVORA_EXCLUDES(data_mutex_);
  std::string SecondGcVendor() const PIVORA_EXCLUDES(data_mutex_);
  std::string SecondGcDriverVersion() const PIVORA_EXCLUDES(data_mutex_);
  std::string SecondGcDriverPublishDate() const PIVORA_EXCLUDES(data_mutex_);
  // Every fact at once.
  GraphicFacts Snapshot() const PIVORA_EXCLUDES(data_mutex_);

  // Waits until FetchOpenglInfo has finished (true) or the time is up.
  bool WaitForReady(std::chrono::milliseconds timeout) PIVORA_EXCLUDES(data_mutex_);
  // Waits until no dxdiag work is pending (true) or the time is up.
  bool WaitForSecondCard(std::chrono::milliseconds timeout) PIVORA_EXCLUDES(second_card_mutex_);

  // Runs the assistant's OpenGL check when the per-user interval (15 days)
  // has passed, starts the dxdiag work in the main program, reloads the
  // OpenGL facts and marks the detector ready. Up to about 10.5 s (two
  // assistant runs of up to 5 s each); once per process, on the start-up
  // probe thread.
  void FetchOpenglInfo();

  // Reload the OpenGL facts (true when they are complete) and the dxdiag
  // facts from the cache.
  bool LoadOpenglInfo() PIVORA_EXCLUDES(data_mutex_);
  void LoadDXDiagInfo() PIVORA_EXCLUDES(data_mutex_);

  // The vendor class of an OpenGL vendor and renderer: "NVIDIA", "AMD",
  // "Intel", "Qualcomm", "Microsoft" or "UNKNOWN".
  static std::string ClassifyVendor(const std::string& vendor, const std::string& renderer);

  // PivoraAssistant.exe beside this executable, else in the product's
  // component directory; empty when neither exists.
  static std::wstring GetAssistantPath();

  // The cache: `dxdiag_side` selects the subkey, "dxdiag.exe" (true) or
  // "PivoraAssistant.exe" (false). Writes go to HKEY_CURRENT_USER and then
  // HKEY_LOCAL_MACHINE, their results ignored; reads take HKEY_CURRENT_USER's
  // value unless it is the empty text or 0, then HKEY_LOCAL_MACHINE's.
  static void WriteRegString(const std::wstring& name, const std::string& value, bool dxdiag_side);
  static void WriteRegU64(const std::wstring& name, uint64_t value, bool dxdiag_side);
  static std::string ReadRegString(const std::wstring& name, bool dxdiag_side);
  static uint64_t ReadRegU64(const std::wstring& name, bool dxdiag_side);
  // Whether the machine-wide cache records a card count.
  bool HasGraphicCardCount() PIVORA_EXCLUDES(data_mutex_);

  // Appends the display devices of one dxdiag run (started by its full path
  // in the system directory, its report in the product's temporary
  // directory); nothing when dxdiag fails.
  static void RunDXDiag(std::vector<GraphicDriverInfoFromDXDiag>& devices);
  // Starts, once per process, a task that waits 60 s and then runs dxdiag;
  // it ends early when StopDelayedWork is called.
  void DelayGetSecondGraphicCardInfo();
  // Takes the devices of a dxdiag run: the driver facts and the second card
  // when the OpenGL vendor is known, else they are only kept.
  void UpdateDriverInfosFromDXDiag(const std::vector<GraphicDriverInfoFromDXDiag>& devices)
      PIVORA_EXCLUDES(dxdiag_mutex_, data_mutex_);

  // Tells the delayed task to end and waits until a started one has (within
  // a second unless dxdiag already runs); no delayed task starts afterwards.
  // The process's exit does this.
  void StopDelayedWork();

  // Appends the machine's display adapters to the three lists by type (see
  // EnumerateAdapters); false when the system cannot enumerate them. Every
  // call enumerates afresh and touches no field of the detector.
  bool EnumAdapters(std::vector<AdapterInfo>& adapters,
                    std::vector<AdapterInfo>& indirect_display_adapters,
                    std::vector<AdapterInfo>& software_adapters);

  // The dedicated video memory of the machine's graphics in bytes (see
  // ChooseDedicatedGpuMemory); 0 when the enumeration fails or finds no
  // hardware adapter that renders.
  static uint64_t QueryDedicatedGpuMemory();

 private:
  GraphicInfoDetector();
  ~GraphicInfoDetector() = delete;

  // The de-elevated assistant run, and an ordinary one when that did not
  // give complete facts: 1000 when done, else the second run's result.
  int32_t RunOpenglCheck();
  // Fills the driver facts and the second card; acts on its first call only.
  void FillGraphicDriverInfosFromDXDiag(const std::vector<GraphicDriverInfoFromDXDiag>& devices)
      PIVORA_EXCLUDES(data_mutex_);
  // Writes the dxdiag facts to the cache.
  void SaveDXDiagInfo() PIVORA_REQUIRES(data_mutex_);
  void SetSecondCardDone(bool done) PIVORA_EXCLUDES(second_card_mutex_);

  mutable std::mutex data_mutex_ PIVORA_ACQUIRED_AFTER(dxdiag_mutex_);
  bool ready_ PIVORA_GUARDED_BY(data_mutex_) = false;
  uint32_t opengl_major_version_ PIVORA_GUARDED_BY(data_mutex_) = 0;
  uint32_t opengl_minor_version_ PIVORA_GUARDED_BY(data_mutex_) = 0;
  std::string opengl_vendor_ PIVORA_GUARDED_BY(data_mutex_);
  std::string opengl_renderer_ PIVORA_GUARDED_BY(data_mutex_);
  std::string opengl_version_ PIVORA_GUARDED_BY(data_mutex_);
  std::string graphics_vendor_ PIVORA_GUARDED_BY(data_mutex_);
  std::string opengl_driver_version_ PIVORA_GUARDED_BY(data_mutex_);
  std::string opengl_driver_publish_date_ PIVORA_GUARDED_BY(data_mutex_);
  std::string second_gc_vendor_ PIVORA_GUARDED_BY(data_mutex_);
  std::string second_gc_renderer_ PIVORA_GUARDED_BY(data_mutex_);
  std::string second_gc_driver_version_ PIVORA_GUARDED_BY(data_mutex_);
  std::string second_gc_driver_publish_date_ PIVORA_GUARDED_BY(data_mutex_);
  uint32_t graphic_card_count_ PIVORA_GUARDED_BY(data_mutex_) = 0;
  uint64_t dedicated_gpu_memory_bytes_ PIVORA_GUARDED_BY(data_mutex_) = 0;
  bool opengl_info_valid_ PIVORA_GUARDED_BY(data_mutex_) = false;
  std::condition_variable ready_cv_;  // waits on data_mutex_ for ready_

  std::mutex dxdiag_mutex_ PIVORA_ACQUIRED_BEFORE(data_mutex_);
  // Devices that came before the OpenGL vendor was known.
  std::vector<GraphicDriverInfoFromDXDiag> dxdiag_infos_ PIVORA_GUARDED_BY(dxdiag_mutex_);

  std::mutex second_card_mutex_;
  bool second_card_done_ PIVORA_GUARDED_BY(second_card_mutex_) = true;
  std::condition_variable second_card_cv_;  // waits on second_card_mutex_

  // One start of dxdiag work per process: the detached dxdiag thread or the
  // delayed task. StopDelayedWork passes it too, so that nothing starts
  // once the process is exiting.
  std::once_flag dxdiag_start_once_;
  // Written once inside dxdiag_start_once_; read after passing it.
  std::future<void> delayed_task_;
  std::atomic<bool> stop_{false};
  std::once_flag fill_once_;
};

}  // namespace graphics
