/*
 * Appends lines to a current file, opened on demand, and shifts it along a numbered series of
 * older files when the byte cap would be passed. Append drives the work: it cuts the input into
 * chunks that fit, calls Rotate when not even the next line fits, and passes each chunk to
 * WriteAll. Open sets the handle and size_ together and WriteAll advances size_, so the cap check
 * needs no file query.
 */
#include "spool_writer.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lumet_sdk/lumet_diagnostics.h"
#include "winutil/text.h"

namespace lumet {
namespace {

uint64_t CountLines(std::string_view bytes) {
  return static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// A missing file counts as success, since all that matters is that the name is free; the error
// code is read only after DeleteFileW has failed.
bool RemoveIfPresent(const std::wstring& path) {
  return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

SpoolWriter::SpoolWriter(std::wstring directory, SpoolLimits limits)
    : directory_(std::move(directory)), limits_(limits) {}

std::wstring SpoolWriter::FilePath(uint32_t index) const {
  static const std::wstring kName = winutil::Utf8ToWide(kSpoolFileName);
  // The name must contain a dot, because substr throws when given npos. If it were log.txt, index
  // 0 would give log.txt and index 2 log.2.txt.
  static const std::wstring kStem = kName.substr(0, kName.rfind(L'.'));
  static const std::wstring kExtension = kName.substr(kName.rfind(L'.'));
  std::wstring path = directory_;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  if (index == 0) return path + kName;
  return path + kStem + L'.' + std::to_wstring(index) + kExtension;
}

bool SpoolWriter::Open() {
  if (directory_.empty()) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(directory_), ignored);
  // Append access without FILE_WRITE_DATA puts each write at the end of the file wherever the
  // pointer stands; read access is for the last-byte check below.
  winutil::UniqueHandle file(CreateFileW(FilePath(0).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return false;
  file_ = std::move(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  // A writer that died mid-line left no newline: end that fragment so the
  // next line stays whole.
  if (size_ > 0) {
    OVERLAPPED at_last{};
    const uint64_t last = size_ - 1;
    at_last.Offset = static_cast<DWORD>(last);
    at_last.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = 0;
    DWORD read = 0;
    if (ReadFile(file_.get(), &byte, 1, &read, &at_last) && read == 1 && byte != '\n' &&
        !WriteAll("\n")) {
      file_.reset();
      return false;
    }
  }
  LARGE_INTEGER zero{};
  SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
  return true;
}

bool SpoolWriter::Rotate() {
  // The handle has to go first: it would follow the renamed file, and later lines would land in an
  // older one.
  file_.reset();
  size_ = 0;
  if (limits_.max_files <= 1) return RemoveIfPresent(FilePath(0));
  if (!RemoveIfPresent(FilePath(limits_.max_files - 1))) return false;
  // Moves the oldest file first so that none is overwritten before it has moved. With max_files 3,
  // file 2 is deleted, 1 becomes 2 and then 0 becomes 1; gaps in the series are skipped.
  for (uint32_t index = limits_.max_files - 2; index >= 1; --index) {
    if (!MoveFileExW(FilePath(index).c_str(), FilePath(index + 1).c_str(),
                     MOVEFILE_REPLACE_EXISTING) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
      return false;
    }
  }
  return MoveFileExW(FilePath(0).c_str(), FilePath(1).c_str(), MOVEFILE_REPLACE_EXISTING) ||
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool SpoolWriter::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file_.get(), bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    size_ += done;
    bytes.remove_prefix(done);
  }
  return true;
}

SpoolWriteResult SpoolWriter::Append(std::string_view lines) {
  SpoolWriteResult result;
  // After a failed rotation the rest of this batch goes to the current file
  // past the cap rather than retrying the rename for every line.
  bool cap_applies = true;
  while (!lines.empty()) {
    if (!file_ && !Open()) {
      result.lost += CountLines(lines);
      break;
    }
    size_t end = 0;
    while (end < lines.size()) {
      const size_t newline = lines.find('\n', end);
      const size_t line_end = newline == std::string_view::npos ? lines.size() : newline + 1;
      const bool over_cap = size_ + line_end > limits_.max_file_bytes;
      // A line longer than the cap still goes whole into an empty file. With a cap of 100, size_
      // 90 and two 8-byte lines, the first ends at 98 and fits; the second would end at 106, so it
      // waits for the next pass, which rotates.
      if (cap_applies && over_cap && (size_ > 0 || end > 0)) break;
      end = line_end;
    }
    if (end == 0) {
      if (Rotate()) {
        ++result.rotations;
      } else {
        cap_applies = false;
      }
      continue;
    }
    const std::string_view chunk = lines.substr(0, end);
    lines.remove_prefix(end);
    if (!WriteAll(chunk)) {
      // Reopen once (the directory may have been removed) and retry; the
      // reopen also ends a fragment a failed write left behind.
      file_.reset();
      if (!Open() || !WriteAll(chunk)) {
        file_.reset();
        result.lost += CountLines(chunk);
        continue;
      }
    }
    result.written += CountLines(chunk);
  }
  return result;
}

void SpoolWriter::Close() { file_.reset(); }

}  // namespace lumet
