/*
 * Checks the process-wide log: where its file lies, what a line looks like, order and completeness
 * with several threads, switching it off, and what reaches the file when a process exits. The
 * tests share one log instance, so those that read lines back mark them with a UniqueMarker and
 * pick them out again with LinesWith. Within this process they call Flush before reading; the exit
 * tests run a probe program instead, which prints the path of its log first.
 */
#include "corelib/cclog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corelib/gstring.h"
#include "probe.h"
#include "test_support/files.h"

namespace {

using corelib_test::RunProbe;
using corelib_test::UniqueMarker;
using test_support::ReadLines;

// Keeps the order of the file, which the order checks rely on; lines from other tests and earlier
// runs drop out.
std::vector<std::string> LinesWith(const std::wstring& path, const std::string& marker) {
  std::vector<std::string> mine;
  for (auto& line : ReadLines(path)) {
    if (line.find(marker) != std::string::npos) mine.push_back(std::move(line));
  }
  return mine;
}

// The first line the probe printed: its log file.
std::wstring ProbeLogPath(const std::string& output) {
  // Without a line break, find returns npos and substr takes the whole output. A carriage return
  // left by a Windows line ending would spoil the path, so it is removed next.
  std::string first = output.substr(0, output.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return base::gstring::FromUtf8(first);
}

// Builds the expected head of a line: in process 4321, Prefix("F", 7) gives "corelib[7.4321][F]:
// ".
std::string Prefix(const char* function, uint32_t thread_id) {
  return "corelib[" + std::to_string(thread_id) + "." + std::to_string(GetCurrentProcessId()) +
         "][" + function + "]: ";
}

TEST(Cclog, FileLivesUnderTheTemporaryLogsDirectoryAndIsNamedAfterTheExe) {
  auto& log = oskvar::cclog::instance();
  EXPECT_EQ(log.tag(), "corelib");
  EXPECT_EQ(log.pid(), GetCurrentProcessId());
  const std::wstring path = log.file_path();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.find(L"\\logs\\cclog_corelib_tests.log"), std::wstring::npos)
      << base::gstring::ToUtf8(path);
}

TEST(Cclog, LinesCarryTagThreadPidFunctionAndMessageVerbatim) {
  auto& log = oskvar::cclog::instance();
  const std::string m = UniqueMarker();
  log.Log("{}", "WriteToLogImpl", 12, "abc " + m);
  // Both numbers lie above the signed 32-bit maximum, 2147483647, so a detour through a signed
  // type would print them as negative.
  log.Log("code {} {}", "RefreshWifiInfo", 4000000000u, 4294967295u, m);
  // The braces are in the argument and not in the format string, so they must come out as they
  // are.
  log.Log("{}", "F", 7, "{braces} stay {} " + m);
  log.Log("{}", "F", 7, "\xE6\x97\xA5 utf-8 " + m);
  log.Log("{} {}", std::source_location::current(), 5, std::string("located"), m);
  log.Flush();

  const auto lines = LinesWith(log.file_path(), m);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], Prefix("WriteToLogImpl", 12) + "abc " + m);
  EXPECT_EQ(lines[1], Prefix("RefreshWifiInfo", 4000000000u) + "code 4294967295 " + m);
  EXPECT_EQ(lines[2], Prefix("F", 7) + "{braces} stay {} " + m);
  EXPECT_EQ(lines[3], Prefix("F", 7) + "\xE6\x97\xA5 utf-8 " + m);
  // GCC's source_location names the function with its full signature.
  EXPECT_EQ(lines[4].rfind("corelib[5.", 0), 0u) << lines[4];
  EXPECT_NE(lines[4].find("TestBody"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("]: located " + m), std::string::npos) << lines[4];
}

TEST(Cclog, ManyThreadsKeepTheirOwnOrderAndLoseNothing) {
  auto& log = oskvar::cclog::instance();
  const std::string m = UniqueMarker();
  constexpr int kThreads = 6;
  constexpr int kLines = 800;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop index t is passed as the thread id, which lets the reader below sort the lines by
    // thread.
    threads.emplace_back([&log, &m, t] {
      for (int i = 0; i < kLines; ++i) log.Log("{} {}", "Worker", t, m, i);
    });
  }
  for (auto& th : threads) th.join();
  log.Flush();

  std::vector<int> next(kThreads, 0);
  for (const auto& line : LinesWith(log.file_path(), m)) {
    // stoi stops at the first character that is no digit: "3.4321]..." gives thread 3.
    const int t = std::stoi(line.substr(line.find('[') + 1));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // next[t] is the number due next from thread t, so a lost, repeated or swapped line fails
    // here. Lines missing at the end show up in the final count.
    EXPECT_EQ(line, Prefix("Worker", t) + m + " " + std::to_string(next[t])) << line;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

TEST(Cclog, DisabledLoggerDropsLines) {
  auto& log = oskvar::cclog::instance();
  const std::string m = UniqueMarker();
  log.set_enabled(false);
  EXPECT_FALSE(log.enabled());
  log.Log("{} dropped", "F", 1, m);
  // The instance is shared, so it has to be switched on again or the tests that follow would find
  // their lines dropped.
  log.set_enabled(true);
  log.Log("{} kept", "F", 1, m);
  log.Flush();
  const auto lines = LinesWith(log.file_path(), m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Prefix("F", 1) + m + " kept");
}

TEST(Cclog, FormattingFailureQueuesTheExceptionText) {
  auto& log = oskvar::cclog::instance();
  std::string expected;
  // Takes the expected text from the fmt library itself, so the test does not depend on the
  // wording of the message.
  try {
    (void)fmt::format(fmt::runtime("{:d}"), std::string("x"));
  } catch (const std::exception& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  const std::string m = UniqueMarker();
  log.Log("{} before", "F", 1, m);
  // fmt::runtime leaves the format string to be checked at run time, so the mismatch of {:d} and a
  // string surfaces as an exception inside Log.
  log.Log(fmt::runtime("{:d}"), "F", 1, std::string("x"));
  log.Log("{} after", "F", 1, m);
  log.Flush();

  // The exception text is expected as a line of its own without prefix or marker, so all lines are
  // read and it is searched for between the two marked ones.
  const auto lines = ReadLines(log.file_path());
  const std::string before = Prefix("F", 1) + m + " before";
  const std::string after = Prefix("F", 1) + m + " after";
  auto b = std::find(lines.begin(), lines.end(), before);
  auto a = std::find(lines.begin(), lines.end(), after);
  ASSERT_NE(b, lines.end()) << lines.size() << " " << (lines.empty() ? "" : lines.back()) << " / "
                            << before;
  ASSERT_NE(a, lines.end());
  EXPECT_NE(std::find(b, a, expected), a) << "no line \"" << expected << "\" between the two";
}

TEST(Cclog, FlushWithNothingQueuedReturns) {
  // The second call follows a flush that has just emptied the queue; the test passes by returning
  // from both.
  oskvar::cclog::instance().Flush();
  oskvar::cclog::instance().Flush();
}

// The probe queues its lines and calls ExitProcess at once: what the writer
// had no time for is written on the way out, in order.
TEST(Cclog, LinesQueuedAtExitAreWrittenInOrder) {
  const std::string m = UniqueMarker();
  constexpr int kLines = 5000;
  const auto r = RunProbe({L"cclog-exit", base::gstring::FromUtf8(m), std::to_wstring(kLines)});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0u);
  const std::wstring path = ProbeLogPath(r.output);
  const auto lines = LinesWith(path, m);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    // Only the end of the line is compared, since the ids at its start belong to the probe's
    // process.
    const std::string tail = "][ProbeExit]: " + m + " " + std::to_string(i);
    ASSERT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
  }
}

// Another thread is logging when the process exits, possibly holding the
// queue's lock when it is killed: the exit must not hang, and whatever made
// it to the file is in order.
TEST(Cclog, ExitWhileAnotherThreadLogsDoesNotHang) {
  const std::string m = UniqueMarker();
  const auto r =
      RunProbe({L"cclog-busy", base::gstring::FromUtf8(m)}, 30000, L"corelib_probe_busy.exe");
  // A probe that does not end within the time given to RunProbe shows up here as not finished.
  ASSERT_TRUE(r.finished) << "the probe hung at exit";
  EXPECT_EQ(r.exit_code, 0u);
  const std::wstring path = ProbeLogPath(r.output);
  // Lines of the two threads may interleave freely, so each has its own counter and order is
  // checked within a thread only. No total is checked, as lines may be lost when the exit cuts the
  // logging short.
  int next_main = 0;
  int next_busy = 0;
  for (const auto& line : LinesWith(path, m)) {
    if (line.find(m + " main ") != std::string::npos) {
      EXPECT_NE(line.find(m + " main " + std::to_string(next_main)), std::string::npos) << line;
      ++next_main;
    } else {
      EXPECT_NE(line.find(m + " busy " + std::to_string(next_busy)), std::string::npos) << line;
      ++next_busy;
    }
  }
}

}  // namespace
