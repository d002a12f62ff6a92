/*
 * Follows SDK sessions from InitSDK to UninitSDK: when lines reach the file, what happens to calls
 * outside a session, and how one session gives way to the next. The tests compare the spool file
 * with differences in the SDK's counters, which keep running across sessions. Tests that must
 * control the moment of writing set a flush interval of one minute, so that the timer does not
 * interfere.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "spool_fixture.h"
#include "test_support/wait.h"
#include "winutil/unique_handle.h"

namespace lumet_test {
namespace {

using LumetLifecycle = SpoolTest;
using nlohmann::json;

// The snapshot covers the threads of the whole system whatever process id is passed, so entries
// are filtered by their owner.
std::set<DWORD> ThreadsOfThisProcess() {
  const winutil::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure size is filled in.
  entry.dwSize = sizeof(entry);
  std::set<DWORD> threads;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
  }
  return threads;
}

// A snapshot may still list a thread that has ended; its handle tells.
bool ThreadHasEnded(DWORD id) {
  // If the id can no longer be opened, the thread is gone. Otherwise a wait with zero timeout only
  // polls: a thread handle is signalled once the thread has ended.
  const winutil::UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, id));
  return !thread || WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
}

// Reports from the calling thread with i running from "0" to count - 1.
void ReportNumbered(int count) {
  for (int i = 0; i < count; ++i) {
    LumetClient::Report("n", {{"i", std::to_string(i)}}, Lumet::kPriorityNormal, "");
  }
}

TEST_F(LumetLifecycle, UninitWritesEverythingPendingAndStopsTheFlusher) {
  config_.flush_interval_ms = 60 * 1000;
  // Taken before InitSDK, so that the threads the SDK starts are those missing from this set.
  const std::set<DWORD> threads_before = ThreadsOfThisProcess();
  LumetClient::InitSDK(config_);
  std::vector<DWORD> started;
  for (const DWORD thread : ThreadsOfThisProcess()) {
    if (!threads_before.contains(thread)) started.push_back(thread);
  }
  EXPECT_EQ(started.size(), 1u) << "one flusher thread";
  ReportNumbered(500);
  EXPECT_TRUE(ReadSpool().empty()) << "lines wait for the flush interval";

  // Read after the reports and just before UninitSDK, so the 500 written lines can only come from
  // the shutdown.
  const lumet::SpoolStats before = lumet::GetSpoolStats();
  LumetClient::UninitSDK();
  EXPECT_EQ(ReadSpool().size(), 500u);
  EXPECT_EQ(lumet::GetSpoolStats().written - before.written, 500u);
  for (const DWORD thread : started) EXPECT_TRUE(ThreadHasEnded(thread)) << thread;
  EXPECT_EQ(lumet::SpoolPath(), "");
}

TEST_F(LumetLifecycle, FlushSpoolWritesAtOnce) {
  config_.flush_interval_ms = 60 * 1000;
  LumetClient::InitSDK(config_);
  ReportNumbered(3);
  // The session is still open here, so the three lines must be in the file without help from
  // UninitSDK.
  EXPECT_TRUE(lumet::FlushSpool());
  EXPECT_EQ(ReadSpool().size(), 3u);
}

TEST_F(LumetLifecycle, BackgroundFlushWritesWithoutUninit) {
  // 0 writes as soon as a line waits; 50 after the interval.
  for (const int interval : {50, 0}) {
    SCOPED_TRACE(interval);
    config_.flush_interval_ms = interval;
    LumetClient::InitSDK(config_);
    ReportNumbered(1);
    size_t lines = 0;
    // Polls until the first line shows up. On timeout lines stays 0 and the check below fails.
    test_support::WaitUntil([&] { return (lines = ReadSpool().size()) != 0; },
                            std::chrono::seconds(5), std::chrono::milliseconds(10));
    EXPECT_EQ(lines, 1u);
    LumetClient::UninitSDK();
    // The next pass uses the same path and would otherwise find this line at once and count one
    // too many.
    std::filesystem::remove(std::filesystem::path(SpoolFile()));
  }
}

TEST_F(LumetLifecycle, ReportsOutsideAnInitialisedSessionAreDroppedAndCounted) {
  const lumet::SpoolStats start = lumet::GetSpoolStats();
  // Ending a session that was never started must have no effect.
  LumetClient::UninitSDK();
  LumetClient::Report("too_early", {}, Lumet::kPriorityNormal, "");
  LumetClient::set_common_params({{"stale", "1"}});
  LumetClient::set_common_param_getters({{"stale_getter", [] { return std::string("1"); }}});
  // Only the Report call counts as dropped; the two setters before it are ignored without being
  // counted.
  EXPECT_EQ(lumet::GetSpoolStats().dropped - start.dropped, 1u);
  EXPECT_FALSE(FileExists(SpoolFile()));
  EXPECT_EQ(lumet::SpoolPath(), "");

  LumetClient::InitSDK(config_);
  LumetClient::Report("kept", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();
  // The repeated call must change nothing, in the counters or in the file.
  LumetClient::UninitSDK();
  LumetClient::Report("too_late", {}, Lumet::kPriorityNormal, "");

  const lumet::SpoolStats end = lumet::GetSpoolStats();
  // "too_early" and "too_late" make two drops, and "kept" is the one accepted report.
  EXPECT_EQ(end.dropped - start.dropped, 2u);
  EXPECT_EQ(end.reported - start.reported, 1u);
  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "kept");
  EXPECT_EQ(lines[0].at("common"), json::object()) << "parameters set before InitSDK are ignored";
  EXPECT_EQ(lines[0].at("getters"), json::object());
}

TEST_F(LumetLifecycle, SecondInitFlushesTheFirstSessionAndStartsClean) {
  config_.flush_interval_ms = 60 * 1000;
  LumetClient::InitSDK(config_);
  LumetClient::set_common_params({{"biz_id", "Pivora"}});
  LumetClient::set_common_param_getters({{"region", [] { return std::string("CN"); }}});
  LumetClient::Report("first", {}, Lumet::kPriorityNormal, "");

  // A directory of its own keeps the second session's lines in a separate file, so each line can
  // be traced to its session.
  LumetConfig second = config_;
  second.data_dir += "\\second";
  // Called without UninitSDK in between. The first session's line is still waiting for its
  // interval, so InitSDK itself has to get it written.
  LumetClient::InitSDK(second);
  LumetClient::Report("second", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();

  const std::vector<json> first_lines = ReadSpool();
  const std::vector<json> second_lines =
      ParseJsonLines(ReadFileText(dir_ + L"\\second\\lumet_spool.jsonl"));
  ASSERT_EQ(first_lines.size(), 1u);
  ASSERT_EQ(second_lines.size(), 1u);
  EXPECT_EQ(first_lines[0].at("event"), "first");
  EXPECT_EQ(first_lines[0].at("common").at("biz_id"), "Pivora");
  EXPECT_EQ(first_lines[0].at("getters").at("region"), "CN");
  EXPECT_EQ(second_lines[0].at("event"), "second");
  EXPECT_EQ(second_lines[0].at("common"), json::object());
  EXPECT_EQ(second_lines[0].at("getters"), json::object());
  // The sequence runs on across sessions and does not restart with InitSDK.
  EXPECT_GT(second_lines[0].at("seq"), first_lines[0].at("seq"));
}

TEST_F(LumetLifecycle, SpoolThatCannotBeWrittenCountsLostLines) {
  // The spool directory's parent is a file, so the directory cannot exist.
  std::filesystem::create_directories(std::filesystem::path(root_.Path()));
  ASSERT_TRUE(AppendFileText(root_.File(L"blocker"), "x"));
  config_.data_dir = Utf8(root_.File(L"blocker\\spool"));
  const lumet::SpoolStats before = lumet::GetSpoolStats();
  LumetClient::InitSDK(config_);
  ReportNumbered(2);
  // The failed flush is reported to the caller, and its lines count as lost.
  EXPECT_FALSE(lumet::FlushSpool());
  LumetClient::UninitSDK();
  const lumet::SpoolStats after = lumet::GetSpoolStats();
  EXPECT_EQ(after.reported - before.reported, 2u);
  // Still two after both the flush and UninitSDK, so no line is counted as lost twice.
  EXPECT_EQ(after.lost - before.lost, 2u);
  EXPECT_EQ(after.written, before.written);
}

TEST_F(LumetLifecycle, WithoutSpoolNothingIsWritten) {
  // Two ways to run without a spool: switched off with a directory set, or switched on with an
  // empty directory.
  struct Case {
    const char* name;
    bool spool_enabled;
    bool clear_dir;
  };
  for (const Case& c : {Case{"spool disabled", false, false}, Case{"no directory", true, true}}) {
    SCOPED_TRACE(c.name);
    LumetConfig config = config_;
    config.spool_enabled = c.spool_enabled;
    if (c.clear_dir) config.data_dir.clear();
    const lumet::SpoolStats before = lumet::GetSpoolStats();
    LumetClient::InitSDK(config);
    EXPECT_EQ(lumet::SpoolPath(), "");
    ReportNumbered(2);
    LumetClient::UninitSDK();
    const lumet::SpoolStats after = lumet::GetSpoolStats();
    // Reports are still accepted without a spool. They count neither as written nor as lost,
    // because there was no file to write to.
    EXPECT_EQ(after.reported - before.reported, 2u);
    EXPECT_EQ(after.written, before.written);
    EXPECT_EQ(after.lost, before.lost);
    EXPECT_FALSE(FileExists(dir_));
  }
}

}  // namespace
}  // namespace lumet_test
