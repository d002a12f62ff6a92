#pragma once

#include <guiddef.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "callback_dispatcher.h"
#include "dmesg_object.h"
#include "fault_plan.h"
#include "forwarder_object.h"
#include "hcs_conf.h"
#include "journal.h"
#include "registry.h"
#include "tyvo/tyvo_api.h"
#include "vm_object.h"

namespace tyvo_sim {

// The library's state: the live objects behind the four handle kinds and the
// process-wide settings. One lock guards all of it; waits for worker
// processes and capture threads happen outside that lock, and no thread of
// the library takes it.
class Library {
 public:
  static Library& Instance();
  // The library once a call has made it; null before.
  static Library* Existing();

  Journal& GetJournal() { return journal_; }
  FaultPlan& Faults() { return faults_; }
  void Log(int32_t level, const std::wstring& text) { callbacks_.Log(level, text); }

  int32_t RegisterLogFn(TyvoLogFn fn);
  int32_t RegisterReportFn(TyvoReportFn fn);
  int32_t SetLoggerLevel(int32_t level);
  int32_t SetPipePort(uint32_t port);

  int32_t NewConf(TyvoConfHandle* out);
  int32_t FreeConf(TyvoConfHandle conf);
  // Changes a configuration that no VM has been made from yet; `what`, when
  // given, is logged on success.
  int32_t UpdateConf(TyvoConfHandle conf, const std::function<int32_t(HcsConf&)>& change,
                     const wchar_t* what = nullptr);
  int32_t ReadConf(TyvoConfHandle conf, const std::function<int32_t(const HcsConf&)>& read);

  int32_t NewVm(TyvoConfHandle conf, TyvoVmHandle* out);
  int32_t FreeVm(TyvoVmHandle vm);
  int32_t StartVm(TyvoVmHandle vm);
  int32_t StopVm(TyvoVmHandle vm);
  int32_t StopVmByGuid(const GUID* vm_id);
  int32_t PauseVm(TyvoVmHandle vm);
  int32_t ResumeVm(TyvoVmHandle vm);
  int32_t SaveVm(TyvoVmHandle vm, const wchar_t* path);
  int32_t GetVmState(TyvoVmHandle vm, int32_t* state);
  int32_t PressPowerButton();
  int32_t AddMirroredNetwork(TyvoConfHandle conf, TyvoVmHandle vm);

  int32_t NewDmesg(TyvoDmesgHandle* out);
  int32_t FreeDmesg(TyvoDmesgHandle dmesg);
  // Changes the settings of a capture that is not running.
  int32_t UpdateDmesg(TyvoDmesgHandle dmesg, const std::function<int32_t(DmesgObject&)>& change);
  int32_t StartDmesg(TyvoDmesgHandle dmesg);
  int32_t StopDmesg(TyvoDmesgHandle dmesg);
  int32_t GetDmesgStopCode(TyvoDmesgHandle dmesg, int32_t* code);

  int32_t NewForwarder(TyvoForwarderHandle* out);
  int32_t FreeForwarder(TyvoForwarderHandle forwarder);
  int32_t UpdateForwarder(TyvoForwarderHandle forwarder,
                          const std::function<int32_t(ForwarderObject&)>& change);

  // Handles handed out and not freed, by kind: one journal line
  // {"event":"live_handles","when":<when>,"handles":{"conf":n,...},"total":n}.
  // Takes no lock and allocates nothing, so that it may run while the
  // process exits. Returns the total.
  uint32_t WriteLiveHandles(const char* when);

 private:
  Library();

  // Every VM, handle or not: those whose handle was freed while they ran
  // without terminate-on-last-handle-closed go on running until stopped.
  // Makes a new object of the registry's kind and hands out its handle.
  template <typename T, typename Handle>
  int32_t Create(Registry<T>& registry, Handle* out);
  // Takes the object out of the registry; null for a handle that is not live.
  template <typename T, typename Handle>
  std::shared_ptr<T> Release(Registry<T>& registry, Handle handle);
  // Runs `fn` on the live object under the lock; kTyvoErrorInvalidHandle otherwise.
  template <typename T, typename Handle, typename Fn>
  int32_t WithObject(Registry<T>& registry, Handle handle, Fn fn);
  // A VM call that moves it from one state to another.
  int32_t Transition(TyvoVmHandle vm, TyvoHcsVmState from, TyvoHcsVmState to, const wchar_t* what);

  std::vector<std::shared_ptr<VmObject>> AllVms();
  void PruneDetachedVms();
  void OnWorkerExit(const std::string& vm_name, const std::wstring& vm_id, const WorkerExit& exit);
  // Tells a running capture to stop and waits for it. The journal gets the
  // moment first, on the performance counter: whatever the guest had put
  // into the pipe by then is the capture's to keep.
  void StopCapture(uintptr_t handle, DmesgCapture& capture);
  // Where the worker of this VM records its guest's console: beside the
  // journal; empty without one.
  std::wstring ConsoleRecordPath(const std::string& vm_name) const;

  Journal journal_;
  CallbackDispatcher callbacks_;
  FaultPlan faults_;

  std::mutex mutex_;
  Registry<HcsConf> confs_{HandleKind::kConf};                    // guarded by mutex_
  Registry<VmObject> vms_{HandleKind::kVm};                       // guarded by mutex_
  Registry<DmesgObject> dmesgs_{HandleKind::kDmesg};              // guarded by mutex_
  Registry<ForwarderObject> forwarders_{HandleKind::kForwarder};  // guarded by mutex_
  std::vector<std::shared_ptr<VmObject>> detached_vms_;           // guarded by mutex_
  uint32_t pipe_port_ = 0;  // guarded by mutex_; 0 until set, announced with each VM start
};

}  // namespace tyvo_sim
