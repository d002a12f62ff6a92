#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "handle_codec.h"

namespace tyvo_sim {

// The live objects of one handle kind. No lock of its own: the library's
// lock guards it, except for the count of live handles, which is atomic so
// that it can be read at process exit, when taking a lock is not safe.
template <typename T>
class Registry {
 public:
  explicit Registry(HandleKind kind) : kind_(kind) {}

  uintptr_t Add(std::shared_ptr<T> object) {
    uint32_t id = next_id_++;
    live_.emplace(id, std::move(object));
    live_count_.fetch_add(1);
    return EncodeHandle(kind_, id);
  }

  // Null for a handle that is not a live object of this kind.
  std::shared_ptr<T> Find(uintptr_t handle) const {
    auto id = DecodeHandle(kind_, handle);
    if (!id) {
      return nullptr;
    }
    auto found = live_.find(*id);
    return found == live_.end() ? nullptr : found->second;
  }

  std::shared_ptr<T> Remove(uintptr_t handle) {
    auto object = Find(handle);
    if (object) {
      live_.erase(*DecodeHandle(kind_, handle));
      live_count_.fetch_sub(1);
    }
    return object;
  }

  uint32_t LiveCount() const { return live_count_.load(); }

  template <typename Fn>
  void ForEach(Fn fn) const {
    for (const auto& [id, object] : live_) {
      fn(EncodeHandle(kind_, id), object);
    }
  }

 private:
  const HandleKind kind_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::shared_ptr<T>> live_;
  std::atomic<uint32_t> live_count_{0};
};

}  // namespace tyvo_sim
