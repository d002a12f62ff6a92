#pragma once

#include <utility>

namespace win {

// Sole owner of one Win32 resource, described by a traits type: its `Type`,
// `static Type Invalid()` (the value that means none) and
// `static void Close(Type)`. NullIsNone gives the first two for the usual
// case:
//
//   struct ModuleTraits : NullIsNone<HMODULE> {
//     static void Close(Type module) { FreeLibrary(module); }
//   };
//   using UniqueModule = UniqueResource<ModuleTraits>;
//
// A traits type may add `static bool IsValid(Type)` when more than one value
// means none (kernel handles: null and INVALID_HANDLE_VALUE). Close is never
// called with a value that is not valid. Movable, not copyable; not
// thread-safe (like the raw value it wraps).
template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  constexpr UniqueResource() noexcept = default;
  constexpr explicit UniqueResource(Type value) noexcept : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    // Release first: a self-move keeps the value.
    Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  static bool IsValidValue(Type value) noexcept {
    if constexpr (requires { Traits::IsValid(value); }) {
      return Traits::IsValid(value);
    } else {
      return value != Traits::Invalid();
    }
  }

  Type Get() const noexcept { return value_; }
  bool IsValid() const noexcept { return IsValidValue(value_); }
  explicit operator bool() const noexcept { return IsValid(); }

  // Gives the value up without closing it.
  Type Release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  // Closes the current value (when valid) and takes `value`.
  void Reset(Type value = Traits::Invalid()) noexcept {
    const Type old = std::exchange(value_, value);
    if (IsValidValue(old)) Traits::Close(old);
  }

  // For calls that fill a handle through an out-parameter: closes the current
  // value and hands out the emptied slot.
  Type* Receive() noexcept {
    Reset();
    return &value_;
  }

 private:
  Type value_ = Traits::Invalid();
};

// The usual start of a traits type: a handle type whose null means none.
template <typename T>
struct NullIsNone {
  using Type = T;
  static constexpr Type Invalid() { return nullptr; }
};

}  // namespace win
