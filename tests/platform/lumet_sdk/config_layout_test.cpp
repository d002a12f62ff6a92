/*
 * Pins the binary layout of LumetConfig by reading its fields at fixed byte offsets instead of by
 * name. One test checks the default values and the other gives the fields recognisable values, so
 * a field that is moved, resized or reordered fails here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "lumet_sdk/lumet_client.h"

namespace {

// The SDK reads the configuration through a reference into memory the caller
// laid out, so the fields must sit at these byte offsets.
template <typename T>
T At(const LumetConfig& config, size_t offset) {
  T value{};
  // Copying the bytes avoids a misaligned or wrongly typed read when the offset does not hold a T.
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&config) + offset, sizeof(T));
  return value;
}

// A string owns memory and cannot be copied bytewise like the values in At, so this returns a
// reference into config. It is valid only as long as config lives, and offset must be the start of
// a string.
const std::string& StringAt(const LumetConfig& config, size_t offset) {
  return *reinterpret_cast<const std::string*>(reinterpret_cast<const unsigned char*>(&config) +
                                               offset);
}

TEST(LumetConfigLayout, DefaultsAreTheValuesTheHostStartsFrom) {
  const LumetConfig config;
  EXPECT_EQ(At<int32_t>(config, 0x20), 1);
  EXPECT_FALSE(At<bool>(config, 0x88));
  EXPECT_TRUE(At<bool>(config, 0xB0));
  EXPECT_EQ(At<int32_t>(config, 0xB4), 2000);
  for (const size_t offset : {0x00, 0x28, 0x48, 0x68, 0x90}) {
    EXPECT_TRUE(StringAt(config, offset).empty()) << offset;
  }
}

TEST(LumetConfigLayout, EveryFieldSitsAtItsOffset) {
  const LumetConfig config{
      .app_key = "ABCDEFGHIJ012345",
      .report_mode = -7,
      .channel = "a channel longer than the short-string buffer",
      .user_id = "u",
      .device_id = "d",
      .debug_mode = true,
      .data_dir = "C:\\\xE6\x97\xA5\\dir",
      .spool_enabled = false,
      .flush_interval_ms = 123456,
  };

  // The last field starts at 0xB4 (180) and takes 4 bytes, which gives 184 with no padding at the
  // end.
  EXPECT_EQ(sizeof(LumetConfig), 184u);
  EXPECT_EQ(StringAt(config, 0x00), "ABCDEFGHIJ012345");
  EXPECT_EQ(At<int32_t>(config, 0x20), -7);
  EXPECT_EQ(StringAt(config, 0x28), "a channel longer than the short-string buffer");
  EXPECT_EQ(StringAt(config, 0x48), "u");
  EXPECT_EQ(StringAt(config, 0x68), "d");
  EXPECT_TRUE(At<bool>(config, 0x88));
  EXPECT_EQ(StringAt(config, 0x90), "C:\\\xE6\x97\xA5\\dir");
  EXPECT_FALSE(At<bool>(config, 0xB0));
  EXPECT_EQ(At<int32_t>(config, 0xB4), 123456);
}

}  // namespace
