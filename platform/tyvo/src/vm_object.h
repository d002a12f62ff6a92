#pragma once

#include <memory>
#include <string>

#include "hcs_conf.h"
#include "tyvo/tyvo_api.h"
#include "worker_process.h"

namespace tyvo_sim {

// A VM made from a configuration, of which it keeps a copy. No lock of its
// own: the library's lock guards it.
struct VmObject {
  std::string name;       // "vm#1"
  uintptr_t conf_handle;  // the configuration it was made from
  HcsConf conf;
  TyvoHcsVmState state = kTyvoVmCreated;
  std::shared_ptr<WorkerProcess> worker;  // from the first start on
  bool ignore_power_button = false;       // as the worker was started
  bool mirrored_network = false;

  // Takes in a worker that ended on its own.
  void Refresh() {
    if (Alive() && worker && worker->HasExited()) {
      state = kTyvoVmStopped;
    }
  }
  // Running, paused or shutting down: the worker process exists.
  bool Alive() const {
    return state == kTyvoVmRunning || state == kTyvoVmPaused || state == kTyvoVmShuttingDown;
  }
};

}  // namespace tyvo_sim
