#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Sets environment variables of this process for the scope (an empty value
// unsets one) and puts back what they were, the last set first.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::wstring& name, const std::wstring& value) { Set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::wstring& name, const std::wstring& value);

 private:
  struct Saved {
    std::wstring name;
    std::optional<std::wstring> value;  // nullopt: it was not set
  };
  std::vector<Saved> saved_;
};

}  // namespace test_support
