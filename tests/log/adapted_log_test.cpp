/*
 * Logs one line from the test thread and one from a second thread, then looks for both in the file
 * behind the shared cclog instance. The expected lines are rebuilt from the tag, thread ID,
 * process ID and function name.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/log/adapted_log.h"
#include "corelib/cclog.h"
#include "test_support/files.h"

namespace {

TEST(AdaptedLog, QueuesTaggedLineWithThreadPidAndFunctionName) {
  auto& cclog = oskvar::cclog::instance();
  // Process ID and tick count make the marker unique, so lines left by earlier runs cannot match.
  const std::string marker =
      "adapted " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(GetTickCount64());
  DWORD other_thread = 0;
  WriteToLogImpl(marker + " main {braces}");
  std::thread([&] {
    other_thread = GetCurrentThreadId();
    WriteToLogImpl(marker + " other");
  }).join();
  // Lines are queued, so they must be flushed before the file is read.
  cclog.Flush();

  const std::string text = test_support::ReadFileText(cclog.file_path());
  const std::string pid = std::to_string(oskvar::cclog::pid());
  const std::string main_line = cclog.tag() + "[" + std::to_string(GetCurrentThreadId()) + "." +
                                pid + "][WriteToLogImpl]: " + marker + " main {braces}";
  const std::string other_line = cclog.tag() + "[" + std::to_string(other_thread) + "." + pid +
                                 "][WriteToLogImpl]: " + marker + " other";
  EXPECT_NE(text.find(main_line + "\r\n"), std::string::npos) << main_line;
  EXPECT_NE(text.find(other_line + "\r\n"), std::string::npos) << other_line;
}

}  // namespace
