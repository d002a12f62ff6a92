#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

// What a private copy of the product leaves out or takes from elsewhere.
struct ProductCopy {
  // Binaries left out.
  std::vector<std::wstring> omit;
  // File name -> path below the source directory to copy in its place.
  std::map<std::wstring, std::wstring> replace;
};

// Copies the host, the launcher stand-in and the libraries and plug-ins the
// host loads from `from` (a build's bin directory) into `to`, which must
// exist. corelib takes the directory of its own DLL as the component
// directory, so `to` becomes the copy's component directory. Throws
// std::filesystem::filesystem_error when a file cannot be copied.
void CopyProduct(const std::wstring& from, const std::wstring& to, const ProductCopy& copy = {});

}  // namespace test_support
