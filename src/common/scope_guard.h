#pragma once

#include <utility>

// Runs a callable when the scope ends, unless Dismiss() was called first: the
// rollback of a step that a later failure (a return or an exception) must
// undo.
//
//   ScopeGuard undo([&] { Unregister(); });
//   ...steps that may fail...
//   undo.Dismiss();
template <typename Fn>
class ScopeGuard {
 public:
  explicit ScopeGuard(Fn fn) : fn_(std::move(fn)) {}
  ~ScopeGuard() {
    if (active_) fn_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void Dismiss() { active_ = false; }

 private:
  Fn fn_;
  bool active_ = true;
};
