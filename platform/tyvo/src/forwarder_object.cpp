/*
 * Switches a forwarder between stopped and running; the flag and id can change only while it is
 * stopped, and a refused call leaves the state as it was.
 */
#include "forwarder_object.h"

#include "text.h"

namespace tyvo_sim {

int32_t ForwarderObject::SetRenderRefcountCallback(bool enable) {
  if (running_) {
    return kTyvoErrorInvalidState;
  }
  render_refcount_ = enable;
  return kTyvoOk;
}

int32_t ForwarderObject::SetId(uint32_t id) {
  if (running_) {
    return kTyvoErrorInvalidState;
  }
  if (id == 0) {
    return kTyvoErrorInvalidParameter;
  }
  id_ = id;
  return kTyvoOk;
}

int32_t ForwarderObject::Start(const GUID* vm_id, uint32_t vsock_port) {
  if (vm_id == nullptr || IsNullGuid(*vm_id) || vsock_port == 0) {
    return kTyvoErrorInvalidParameter;
  }
  // Stop keeps id_, so a forwarder can be started again without another SetId.
  if (running_ || id_ == 0) {
    return kTyvoErrorInvalidState;
  }
  vm_id_ = *vm_id;
  vsock_port_ = vsock_port;
  running_ = true;
  return kTyvoOk;
}

int32_t ForwarderObject::Stop() {
  if (!running_) {
    return kTyvoErrorInvalidState;
  }
  running_ = false;
  return kTyvoOk;
}

}  // namespace tyvo_sim
