/*
 * Copies a caller's 128-byte record into an InitRecord, checking memory before reading it. The
 * block is copied first; then the table drives the reading of the texts, and the plain values
 * follow. The first failure ends the read, so the output may already hold some texts.
 */
#include "init_record.h"

#include <cstring>

#include "readable_memory.h"

namespace shell_addon {
namespace {

// Texts longer than a long path are taken as garbage.
constexpr size_t kMaxTextChars = 32768;

struct TextField {
  uint32_t offset;
  std::wstring InitRecord::*member;
};

// Each entry pairs a pointer's offset in the record with the member that receives its text; the
// offset is also what *bad_field reports.
constexpr TextField kTextFields[] = {
    {8, &InitRecord::handler_path},
    {16, &InitRecord::dump_directory},
    {24, &InitRecord::dump_directory_copy},
    {32, &InitRecord::app_id},
    {40, &InitRecord::app_key},
    {48, &InitRecord::main_version},
    {56, &InitRecord::package_id},
    {64, &InitRecord::app_name},
    {72, &InitRecord::app_name_copy},
    {80, &InitRecord::build_version},
    {88, &InitRecord::device_id},
    {96, &InitRecord::pipe_name},
};

// Copying the bytes allows a read at an offset that is not aligned for T.
template <typename T>
T At(const uint8_t* bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

}  // namespace

RecordError ReadInitRecord(const void* address, InitRecord* record, uint32_t* bad_field) {
  if (address == nullptr) return RecordError::kNull;
  // Only the size field is probed first, so a short block that states another size gets
  // kWrongSize, not kUnreadable.
  if (!IsReadable(address, sizeof(uint32_t))) return RecordError::kUnreadable;
  uint8_t bytes[InitRecord::kSize];
  if (At<uint32_t>(static_cast<const uint8_t*>(address), 0) != InitRecord::kSize) {
    return RecordError::kWrongSize;
  }
  if (!IsReadable(address, InitRecord::kSize)) return RecordError::kUnreadable;
  std::memcpy(bytes, address, InitRecord::kSize);
  for (const TextField& field : kTextFields) {
    const auto text = ReadText(At<const wchar_t*>(bytes, field.offset), kMaxTextChars);
    if (!text) {
      *bad_field = field.offset;
      return RecordError::kUnreadableText;
    }
    record->*field.member = *text;
  }
  record->value_104 = At<uint64_t>(bytes, 104);
  record->value_112 = At<uint32_t>(bytes, 112);
  std::memcpy(record->bytes_116.data(), bytes + 116, record->bytes_116.size());
  record->value_124 = At<uint32_t>(bytes, 124);
  return RecordError::kOk;
}

}  // namespace shell_addon
