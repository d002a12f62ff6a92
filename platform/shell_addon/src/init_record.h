#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace shell_addon {

// The host's init record as the agent keeps it: read field by field from the
// 128 bytes at their offsets, every text copied.
struct InitRecord {
  static constexpr uint32_t kSize = 128;

  std::wstring handler_path;         // offset 8
  std::wstring dump_directory;       // 16
  std::wstring dump_directory_copy;  // 24
  std::wstring app_id;               // 32
  std::wstring app_key;              // 40
  std::wstring main_version;         // 48
  std::wstring package_id;           // 56
  std::wstring app_name;             // 64
  std::wstring app_name_copy;        // 72
  std::wstring build_version;        // 80
  std::wstring device_id;            // 88
  std::wstring pipe_name;            // 96
  uint64_t value_104 = 0;
  uint32_t value_112 = 0;
  std::array<uint8_t, 8> bytes_116{};  // offsets 116 to 123
  uint32_t value_124 = 0;
};

// Results of reading a record; also the agent's Init results.
enum class RecordError : int32_t {
  kOk = 0,
  kNull = 1,            // no record
  kUnreadable = 2,      // the 128 bytes cannot be read
  kWrongSize = 3,       // the size field is not 128
  kUnreadableText = 4,  // a text pointer is null, unreadable or unterminated
};

// Reads the record at `address`. On kUnreadableText, *bad_field names the
// text's offset.
RecordError ReadInitRecord(const void* address, InitRecord* record, uint32_t* bad_field);

}  // namespace shell_addon
