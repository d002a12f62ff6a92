#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chaos {

// What the driver knows of the host's VM from the replies so far.
struct HostState {
  // A VM is held: the configuration query answered 0 (and no power-off came
  // since); nullopt when a failed configuration leaves it open (a VM whose
  // peripherals failed stays held).
  std::optional<bool> vm_held = false;
  bool network_created = false;  // the network query answered 0
  bool worker_created = false;   // the runtime-worker query answered 0
  // The Windows session ended during the lifecycle: a query whose job was
  // still queued when the main loop stopped answers -1 (its wait failed).
  bool session_ended = false;
};

// Whether `reply` is one the host may give to the query `name` ("config",
// "network", ...) in `state`, by the result tables of the VM object, its
// peripherals and the query jobs.
bool ReplyAllowed(const std::string& name, const HostState& state, int64_t reply);

// The state after the host answered `reply` to `name`.
void Advance(const std::string& name, int64_t reply, HostState* state);

}  // namespace chaos
