/*
 * Captures what the process sends to the debugger during a short session, once with debug mode on
 * and once with it off. With it on, the single message must be the prefix followed by the same
 * JSON line that the spool holds.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "spool_fixture.h"
#include "test_support/debug_output_reader.h"

namespace lumet_test {
namespace {

using LumetDebugOutput = SpoolTest;

TEST_F(LumetDebugOutput, DebugModeWritesEachLineToTheDebugger) {
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug);
    // Opened before InitSDK and synced after UninitSDK, so the capture spans the whole session.
    test_support::DebugOutputReader reader;
    ASSERT_TRUE(reader.Ready());
    config_.debug_mode = debug;
    LumetClient::InitSDK(config_);
    LumetClient::Report("debug_probe", {{"code", "5"}}, Lumet::kPriorityNormal, "");
    LumetClient::UninitSDK();
    ASSERT_TRUE(reader.Sync());
    // Debug output is shared by the processes of a session, so messages from others are filtered
    // out.
    const std::vector<std::string> messages = reader.From(GetCurrentProcessId());

    if (!debug) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "[LumetSdk] ";
    // rfind with position 0 matches only at the very start of the message.
    ASSERT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    const nlohmann::json line = nlohmann::json::parse(messages[0].substr(prefix.size()));
    EXPECT_EQ(line.at("event"), "debug_probe");
    EXPECT_EQ(line.at("params").at("code"), "5");
    EXPECT_EQ(line, ReadSpool().back()) << "the debugger sees the spooled line";
  }
}

}  // namespace
}  // namespace lumet_test
