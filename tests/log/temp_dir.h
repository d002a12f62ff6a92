#pragma once

#include <filesystem>
#include <string>

namespace runtime_test {

// A fresh directory under the temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::wstring& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return (path_ / name).wstring(); }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read. Readable while
// another writer keeps it open.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace runtime_test
