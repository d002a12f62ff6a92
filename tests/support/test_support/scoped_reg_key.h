#pragma once

#include <string>

namespace test_support {

// A registry key path of its own, Software\PivoraTests\<tag>-<pid>-<number>,
// removed with everything below it from HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE when the object goes. The key itself is not made here.
class ScopedRegKey {
 public:
  explicit ScopedRegKey(const std::wstring& tag);
  ~ScopedRegKey();
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;

  const std::wstring& Path() const { return path_; }

 private:
  void Remove() const;

  std::wstring path_;
};

}  // namespace test_support
