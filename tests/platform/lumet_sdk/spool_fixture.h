#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumet_sdk/lumet_client.h"
#include "lumet_sdk/lumet_diagnostics.h"

namespace lumet_test {

std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);

// Whole content of a file; empty when it does not exist.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool AppendToFile(const std::wstring& path, const std::string& bytes);

// Every line of `bytes` parsed as JSON; a line that does not parse fails the test.
std::vector<nlohmann::json> ParseLines(const std::string& bytes);

// A UTC time in the SDK's timestamp format.
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

// Each test gets a spool directory of its own that does not exist yet (the SDK
// creates it), below a fresh temporary folder with a non-ASCII name.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "<data_dir>\lumet_spool[.<index>].jsonl"
  std::wstring SpoolFile(uint32_t index = 0) const;
  std::vector<nlohmann::json> ReadSpool(uint32_t index = 0) const;

  std::wstring root_;
  std::wstring dir_;
  LumetConfig config_;
};

}  // namespace lumet_test
