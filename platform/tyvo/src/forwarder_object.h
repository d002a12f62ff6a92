#pragma once

#include <guiddef.h>

#include <cstdint>

#include "tyvo/tyvo_api.h"

namespace tyvo_sim {

// A forwarder: configured with the render reference-count flag and its id,
// then started for one VM. No lock of its own: the library's lock guards it.
class ForwarderObject {
 public:
  int32_t SetRenderRefcountCallback(bool enable);
  int32_t SetId(uint32_t id);
  int32_t Start(const GUID* vm_id, uint32_t vsock_port);
  int32_t Stop();
  bool Running() const { return running_; }

 private:
  bool render_refcount_ = false;
  uint32_t id_ = 0;  // 0: not set
  bool running_ = false;
  GUID vm_id_{};
  uint32_t vsock_port_ = 0;
};

}  // namespace tyvo_sim
