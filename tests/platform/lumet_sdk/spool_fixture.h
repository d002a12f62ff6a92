#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumet_sdk/lumet_client.h"
#include "lumet_sdk/lumet_diagnostics.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace lumet_test {

using test_support::AppendFileText;
using test_support::FileExists;
using test_support::ParseJsonLines;
using test_support::ReadFileText;
using test_support::Utf8;

// A UTC time in the SDK's timestamp format.
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

// Each test gets a spool directory of its own that does not exist yet (the SDK
// creates it), below a fresh temporary folder with a non-ASCII name.
class SpoolTest : public ::testing::Test {
 protected:
  SpoolTest();
  void TearDown() override;

  // "<data_dir>\lumet_spool[.<index>].jsonl"
  std::wstring SpoolFile(uint32_t index = 0) const;
  std::vector<nlohmann::json> ReadSpool(uint32_t index = 0) const;

  test_support::TempDir root_{L"lumet_t\u00e9st"};
  std::wstring dir_;
  LumetConfig config_;
};

}  // namespace lumet_test
