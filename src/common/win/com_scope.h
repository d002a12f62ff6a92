#pragma once

#include <windows.h>
#include <objbase.h>

namespace win {

// COM initialised on the calling thread for one scope: CoInitializeEx at the
// start, CoUninitialize at the end only when the start succeeded (S_FALSE,
// already initialised in the same model, counts as success and is balanced
// too). Bound to its thread: neither copied nor moved.
class ComScope {
 public:
  // The default model is CoInitialize's: a single-threaded apartment.
  explicit ComScope(DWORD concurrency = COINIT_APARTMENTTHREADED)
      : result_(CoInitializeEx(nullptr, concurrency)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  bool Succeeded() const { return SUCCEEDED(result_); }
  HRESULT Result() const { return result_; }

 private:
  const HRESULT result_;
};

}  // namespace win
