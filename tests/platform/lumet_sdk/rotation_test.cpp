/*
 * Checks how the spool is split into a limited number of size-capped files. The tests set small
 * limits before InitSDK, report more than the current file can hold, and read the files back after
 * UninitSDK. Index 0 is the current file and higher indexes are older.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "spool_fixture.h"

namespace lumet_test {
namespace {

using LumetRotation = SpoolTest;
using nlohmann::json;

// A pair of limits and the route by which the SDK gets them: SetSpoolLimits or the environment
// variables.
struct RotationCase {
  const char* name;
  uint64_t max_bytes;
  uint32_t max_files;
  bool through_environment;
};

TEST_F(LumetRotation, KeepsTheConfiguredNumberOfFilesUnderTheCap) {
  const RotationCase cases[] = {
      {"hook, 3 files", 4096, 3, false},
      {"hook, 1 file", 3000, 1, false},
      {"environment, 2 files", 2500, 2, true},
      {"environment, 5 files", 2048, 5, true},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.through_environment) {
      // Zeros withdraw the limits set by the previous case, so that the environment variables take
      // effect.
      lumet::SetSpoolLimits(0, 0);
      SetEnvironmentVariableW(lumet::kSpoolBytesVariable, std::to_wstring(c.max_bytes).c_str());
      SetEnvironmentVariableW(lumet::kSpoolFilesVariable, std::to_wstring(c.max_files).c_str());
    } else {
      lumet::SetSpoolLimits(c.max_bytes, c.max_files);
    }
    const lumet::SpoolStats before = lumet::GetSpoolStats();
    LumetClient::InitSDK(config_);
    constexpr int kReports = 300;
    for (int i = 0; i < kReports; ++i) {
      // The padding alone adds up to 300 * 120 = 36000 bytes, while the largest case keeps at most
      // 3 * 4096 = 12288, so each case has to discard old lines.
      LumetClient::Report("rot", {{"i", std::to_string(i)}, {"pad", std::string(120, 'r')}},
                          Lumet::kPriorityNormal, "");
      // Several flushes, so that rotation also happens between batches.
      if (i % 37 == 0) lumet::FlushSpool();
    }
    LumetClient::UninitSDK();
    // A null value deletes the variable. This comes before the checks because a failing ASSERT
    // leaves the test at once and later tests would inherit the limits.
    SetEnvironmentVariableW(lumet::kSpoolBytesVariable, nullptr);
    SetEnvironmentVariableW(lumet::kSpoolFilesVariable, nullptr);

    // The valid indexes are 0 to max_files - 1, so with 3 files index 3 must not exist.
    EXPECT_FALSE(FileExists(SpoolFile(c.max_files))) << "one file too many";
    uint64_t previous_seq = 0;
    size_t kept = 0;
    // Oldest file first: the sequence numbers run on without a gap.
    for (uint32_t index = c.max_files; index-- > 0;) {
      // For 3 files the index runs 2, 1, 0.
      ASSERT_TRUE(FileExists(SpoolFile(index))) << index;
      const std::string bytes = ReadFileText(SpoolFile(index));
      EXPECT_LE(bytes.size(), c.max_bytes) << index;
      for (const json& line : ParseJsonLines(bytes)) {
        const uint64_t seq = line.at("seq");
        // Zero means no line has been read yet: the oldest kept line may have any number. The
        // value carries over from file to file, so a gap at a file boundary fails too.
        if (previous_seq != 0) {
          EXPECT_EQ(seq, previous_seq + 1);
        }
        previous_seq = seq;
        ++kept;
      }
    }
    EXPECT_EQ(ReadSpool().back().at("params").at("i"), std::to_string(kReports - 1))
        << "the newest line is in the current file";
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, static_cast<size_t>(kReports)) << "older lines rotated away";
    const lumet::SpoolStats after = lumet::GetSpoolStats();
    EXPECT_GT(after.rotations, before.rotations);
    // Lines that later rotated away still count as written, not as lost.
    EXPECT_EQ(after.written - before.written, static_cast<uint64_t>(kReports));
    EXPECT_EQ(after.lost, before.lost);
    // The next case needs an empty directory. The 3-file case would leave index 1 behind, which
    // the 1-file case requires to be absent.
    std::filesystem::remove_all(std::filesystem::path(dir_));
  }
}

TEST_F(LumetRotation, LineLargerThanTheCapGetsAFileOfItsOwn) {
  lumet::SetSpoolLimits(1024, 3);
  LumetClient::InitSDK(config_);
  // "huge" pushes "small" from index 0 to 1, and "after" pushes both one further, so "small" ends
  // at index 2 and "huge" at 1.
  LumetClient::Report("small", {}, Lumet::kPriorityNormal, "");
  LumetClient::Report("huge", {{"blob", std::string(5000, 'h')}}, Lumet::kPriorityNormal, "");
  LumetClient::Report("after", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();

  const std::vector<json> oldest = ReadSpool(2);
  const std::vector<json> middle = ReadSpool(1);
  const std::vector<json> current = ReadSpool(0);
  ASSERT_EQ(oldest.size(), 1u);
  ASSERT_EQ(middle.size(), 1u);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(oldest[0].at("event"), "small");
  EXPECT_EQ(middle[0].at("event"), "huge");
  // The oversized line is stored whole, not cut to the 1024-byte cap.
  EXPECT_EQ(middle[0].at("params").at("blob").get<std::string>().size(), 5000u);
  EXPECT_EQ(current[0].at("event"), "after");
}

}  // namespace
}  // namespace lumet_test
