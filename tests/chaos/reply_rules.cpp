#include "reply_rules.h"

#include <initializer_list>

namespace chaos {
namespace {

constexpr int64_t kOk = 0;
constexpr int64_t kFailed = -1;

// ovm::MapTyvoError's results: 111316 to 111357, 111381 to 111385, 111390,
// and 111303 for a code without an entry.
bool Mapped(int64_t code) {
  return (code >= 111316 && code <= 111357) || (code >= 111381 && code <= 111385) ||
         code == 111390 || code == 111303;
}

bool OneOf(int64_t code, std::initializer_list<int64_t> codes) {
  for (int64_t c : codes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

bool ReplyAllowed(const std::string& name, const HostState& state, int64_t reply) {
  if (state.session_ended && reply == kFailed) return true;
  const bool no_vm = state.vm_held == false;
  if (name == "config") {
    // Initialize: 0, -1 or the disk permission's 111305 (the paths are
    // short, the document complete); the peripherals' set-up: -1.
    return OneOf(reply, {kOk, kFailed, 111305});
  }
  if (name == "stop") return reply == kOk;
  if (name == "button") return OneOf(reply, {kOk, kFailed});
  if (no_vm) return reply == kFailed;  // "[IPC] VM is invalid"
  if (name == "network") return OneOf(reply, {kOk, kFailed, 111375}) || Mapped(reply);
  if (name == "worker") {
    // Without a network the guard answers -1 ("network not create").
    if (state.vm_held == true && !state.network_created) return reply == kFailed;
    return OneOf(reply, {kOk, kFailed, 111376}) || Mapped(reply);
  }
  if (name == "run") {
    // Without a runtime worker the guard answers -1.
    if (state.vm_held == true && !state.worker_created) return reply == kFailed;
    // The start (1122, mapped), the mirrored network (1122, 3027, the stored
    // network error), then the peripherals' start codes.
    return OneOf(reply, {kOk, kFailed, 111377, 111301, 111302, 111315, 111358}) ||
           Mapped(reply);
  }
  if (name == "poweroff") return OneOf(reply, {kOk, kFailed, 111307});
  return false;
}

void Advance(const std::string& name, int64_t reply, HostState* state) {
  if (name == "config") {
    if (reply == kOk) {
      state->vm_held = true;
    } else if (state->vm_held == false) {
      state->vm_held = std::nullopt;
    }
  } else if (name == "network" && reply == kOk) {
    state->network_created = true;
  } else if (name == "worker" && reply == kOk) {
    state->worker_created = true;
  } else if (name == "poweroff" && state->vm_held != false) {
    // The job disposes of the VM and empties the holder whatever Shutdown
    // answered (or answers 0 without acting once the session ends, when no
    // later query is served).
    const bool session_ended = state->session_ended;
    *state = HostState{};
    state->session_ended = session_ended;
  }
}

}  // namespace chaos
