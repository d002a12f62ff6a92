#pragma once

#include <oleauto.h>

namespace win {

// A VARIANT cleared with the owner, so that whatever it holds (a BSTR, an
// interface) is freed. Neither copied nor moved: COM fills it in place.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&value_); }
  ~ScopedVariant() { VariantClear(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  const VARIANT& Get() const { return value_; }
  // Clears what it holds and hands the emptied VARIANT to a call that fills it.
  VARIANT* Receive() {
    VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

}  // namespace win
