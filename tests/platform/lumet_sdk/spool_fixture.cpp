#include "spool_fixture.h"

#include <windows.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>

namespace lumet_test {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

}  // namespace

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return {};
  const UniqueHandle file(raw);
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

bool AppendToFile(const std::wstring& path, const std::string& bytes) {
  HANDLE raw = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  const UniqueHandle file(raw);
  DWORD done = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
         done == bytes.size();
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<nlohmann::json> ParseLines(const std::string& bytes) {
  std::vector<nlohmann::json> lines;
  std::istringstream stream(bytes);
  std::string line;
  while (std::getline(stream, line)) {
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << "line " << lines.size() + 1 << " is not JSON: " << error.what() << "\n"
                    << line;
    }
  }
  return lines;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using std::chrono::milliseconds;
  const int64_t ms =
      std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  std::ostringstream text;
  text << std::put_time(&utc, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(3) << std::setfill('0')
       << ms % 1000 << 'Z';
  return text.str();
}

void SpoolTest::SetUp() {
  static std::atomic<int> serial{0};
  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  root_ = std::wstring(temp) + L"lumet_t\u00e9st_" + std::to_wstring(GetCurrentProcessId()) +
          L"_" + std::to_wstring(serial++);
  dir_ = root_ + L"\\sp\u00f6\u00f6l\\\u65e5\u672c";
  config_.app_key = "K3Y9ABCDEF012345";
  config_.data_dir = Utf8(dir_);
}

void SpoolTest::TearDown() {
  LumetClient::UninitSDK();
  lumet::SetSpoolLimits(0, 0);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(root_), ignored);
}

std::wstring SpoolTest::SpoolFile(uint32_t index) const {
  std::wstring path = dir_ + L"\\lumet_spool";
  if (index > 0) path += L"." + std::to_wstring(index);
  return path + L".jsonl";
}

std::vector<nlohmann::json> SpoolTest::ReadSpool(uint32_t index) const {
  return ParseLines(ReadFileBytes(SpoolFile(index)));
}

}  // namespace lumet_test
