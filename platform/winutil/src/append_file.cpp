/*
 * Appends a text to a file through a handle that lives only for the call.
 */
#include "winutil/append_file.h"

#include <windows.h>

#include "winutil/unique_handle.h"

namespace winutil {

bool AppendToFile(const std::wstring& path, std::string_view text) {
  // Append access without general write access puts the data at the file's current end, even when
  // others append too.
  UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A short write counts as failure.
  return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace winutil
