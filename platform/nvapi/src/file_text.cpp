/*
 * Reads whole files in 4096-byte pieces and replaces them by way of a second file named with
 * ".new" appended.
 */
#include "file_text.h"

#include <windows.h>

#include "winutil/unique_handle.h"

namespace nvapi_sim {

std::optional<std::string> ReadFileText(const std::wstring& path) {
  winutil::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // Only a missing file or directory counts as absent; another error, such as a denied access,
    // gives an empty text.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return text;
}

bool ReplaceFileText(const std::wstring& path, const std::string& text) {
  const std::wstring temporary = path + L".new";
  {
    // The block ends the handle's life before the move: opened with sharing 0, the file could not
    // be renamed while still open. CREATE_ALWAYS overwrites a leftover from an earlier attempt.
    winutil::UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      return false;
    }
  }
  return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace nvapi_sim
