#pragma once

#include <string>

namespace test_support {

// A fresh, empty folder in the temporary folder, named after this process
// and `tag`, removed with everything in it when the object goes. What cannot
// be removed then (a library still loaded from it, say) goes when a later
// test process makes its first folder after this one has ended.
class TempDir {
 public:
  explicit TempDir(const std::wstring& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Without a trailing separator.
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// A folder like TempDir's that stays until this process ends.
const TempDir& TempDirUntilExit(const std::wstring& tag);

}  // namespace test_support
