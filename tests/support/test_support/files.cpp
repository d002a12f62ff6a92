/*
 * Reads, replaces, extends and looks up files through Win32 handles, each opened with the sharing
 * its use needs. ReadLines splits what ReadFileText returns, and both writing functions finish in
 * WriteWhole. No handle outlives the call that opened it.
 */
#include "test_support/files.h"

#include <windows.h>

#include "test_support/text.h"
#include "winutil/unique_handle.h"

namespace test_support {
namespace {

// A short write counts as a failure. The size is passed as a DWORD, so a text has to stay below 4
// GiB.
bool WriteWhole(HANDLE file, std::string_view text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

std::string ReadFileText(const std::wstring& path) {
  const winutil::UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  if (!file) return text;
  char buffer[65536];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the file. A failing read ends the loop as
  // well, and what was read up to then is returned.
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return text;
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  return SplitLines(ReadFileText(path));
}

bool WriteFileText(const std::wstring& path, std::string_view text) {
  // Shared for writing too: the simulated VM library appends to its journal
  // while a test empties it.
  const winutil::UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteWhole(file.get(), text);
}

bool AppendFileText(const std::wstring& path, std::string_view text) {
  // With only the right to append, each write lands at the current end of the file. Sharing is for
  // reading alone, so the open fails while another handle has write access.
  const winutil::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
  return file && WriteWhole(file.get(), text);
}

bool FileExists(const std::wstring& path) {
  // A folder has attributes too, so its path also gives true.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace test_support
