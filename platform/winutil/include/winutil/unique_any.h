#pragma once

#include <utility>

namespace winutil {

// Owns one value of a Win32 resource type and closes it once. Traits give
//   using Type = ...;                     the raw type
//   static Type Invalid();                what an empty owner holds
//   static bool IsValid(Type value);      false for every value meaning "none"
//   static void Close(Type value);        called only for a valid value
// Movable, not copyable; every member is noexcept and allocates nothing, so
// owners may be used where the process is ending.
template <typename Traits>
class UniqueAny {
 public:
  using Type = typename Traits::Type;

  UniqueAny() noexcept = default;
  explicit UniqueAny(Type value) noexcept : value_(value) {}
  UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  ~UniqueAny() { reset(); }

  Type get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return Traits::IsValid(value_); }

  // Gives up ownership without closing.
  [[nodiscard]] Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  // Closes what is held, then holds `value`.
  void reset(Type value = Traits::Invalid()) noexcept {
    const Type old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

  // For the out parameter of a call that fills in a new value: closes what
  // is held and gives the address of the emptied slot.
  Type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Type value_ = Traits::Invalid();
};

}  // namespace winutil
