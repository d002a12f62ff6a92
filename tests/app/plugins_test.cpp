/*
 * Checks the loading of two plug-in libraries: one that must pass its init call to stay loaded,
 * and one whose exports are handed back as function pointers. Tests that need a certain file, or
 * none, work in a private directory, and others load from the executable's directory. Results are
 * judged by the return value, the exact log lines and whether the module is still in the process.
 * The last test goes further and calls the returned pointers against a real local socket.
 */
#include "app/plugins.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/bin_dir.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

namespace fs = std::filesystem;
using test_support::BinPath;
using test_support::LogCapture;
using test_support::Utf8;
using Line = LogCapture::Line;
using spdlog::level::err;
using spdlog::level::info;

// A private, initially empty directory per test.
class PluginDir : public testing::Test {
 protected:
  // Copies a plug-in from the bin dir, so that this test alone loads that file.
  void CopyIn(const std::wstring& relative, const std::wstring& name) {
    fs::copy_file(BinPath(relative), In(name));
  }
  std::wstring Dir() const { return dir_.Path(); }
  std::wstring In(const std::wstring& name) const { return dir_.File(name); }

  test_support::TempDir dir_{L"plugins"};
  // Starts capturing before the test body. A test that loops over several directories declares its
  // own capture inside the loop, which takes the lines over until it ends.
  LogCapture log_;
};

using LoadPluginsTest = PluginDir;

TEST_F(LoadPluginsTest, MissingLibraryIsReportedWithItsLoadError) {
  // With and without a trailing separator the path has exactly one.
  for (const std::wstring& dir : {Dir(), Dir() + L"\\"}) {
    // A fresh capture for each directory, so that the second round does not see the line of the
    // first.
    LogCapture log;
    EXPECT_FALSE(LoadPlugins(dir.c_str()));
    EXPECT_EQ(log.Lines(),
              (std::vector<Line>{{err, "Failed to load plugin: " + Utf8(In(L"fault_agent.dll")) +
                                           ". error code: 126, fileexist: 0"}}));
  }
}

// Error 193 is ERROR_BAD_EXE_FORMAT: the file was found but is no library. The flag at the end of
// the message tells this apart from error 126, where the module was not found.
TEST_F(LoadPluginsTest, FileThatIsNoLibraryIsReportedAsExisting) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the load.
  std::ofstream(fs::path(In(L"fault_agent.dll"))) << "this is not a PE file";
  EXPECT_FALSE(LoadPlugins(Dir().c_str()));
  EXPECT_EQ(log_.Lines(),
            (std::vector<Line>{{err, "Failed to load plugin: " + Utf8(In(L"fault_agent.dll")) +
                                         ". error code: 193, fileexist: 1"}}));
}

TEST_F(LoadPluginsTest, ReadyPluginStaysLoaded) {
  CopyIn(L"fault_agent.dll", L"fault_agent.dll");
  EXPECT_TRUE(LoadPlugins(Dir().c_str()));
  EXPECT_EQ(log_.Lines(), (std::vector<Line>{{info, "Loaded plugin: fault_agent.dll"}}));
  // The full path makes sure that this copy is meant and not another library of the same name. The
  // lookup adds no reference, so it does not itself keep the module loaded.
  EXPECT_NE(GetModuleHandleW(In(L"fault_agent.dll").c_str()), nullptr);
}

TEST_F(LoadPluginsTest, FailingInitUnloadsThePlugin) {
  CopyIn(L"fault_agent.dll", L"fault_agent.dll");
  // The variable makes this plug-in's init report failure. It is cleared right after the load,
  // before any check, so that other tests are not affected.
  SetEnvironmentVariableW(L"PIVORA_FAULT_AGENT_INIT", L"0");
  EXPECT_FALSE(LoadPlugins(Dir().c_str()));
  SetEnvironmentVariableW(L"PIVORA_FAULT_AGENT_INIT", nullptr);
  EXPECT_EQ(log_.Lines(), (std::vector<Line>{{err, "Failed to init plugin: fault_agent.dll"}}));
  // A failed init must release the library again; one reference left over would keep this handle
  // from being null.
  EXPECT_EQ(GetModuleHandleW(In(L"fault_agent.dll").c_str()), nullptr);
}

TEST_F(LoadPluginsTest, MissingInitUnloadsThePlugin) {
  // The variant is copied under the ordinary name, because the loader looks for fault_agent.dll
  // and nothing else.
  CopyIn(L"variants\\fault_agent_no_init\\fault_agent.dll", L"fault_agent.dll");
  EXPECT_FALSE(LoadPlugins(Dir().c_str()));
  EXPECT_EQ(log_.Lines(),
            (std::vector<Line>{{err, "Failed to get init function from plugin: fault_agent.dll"}}));
  EXPECT_EQ(GetModuleHandleW(In(L"fault_agent.dll").c_str()), nullptr);
}

// An empty directory leaves the bare name to the library search order, which
// starts with the executable's own directory.
TEST_F(LoadPluginsTest, EmptyDirectoryUsesTheSearchOrder) {
  EXPECT_TRUE(LoadPlugins(L""));
  EXPECT_EQ(log_.Lines(), (std::vector<Line>{{info, "Loaded plugin: fault_agent.dll"}}));
}

using LoadGlBridgeServerTest = PluginDir;

// A failed load must return a record with the module and all four function pointers null, so a
// caller can test any field.
TEST_F(LoadGlBridgeServerTest, MissingLibraryGivesAllNullFields) {
  struct Case {
    std::wstring dir;
    std::wstring logged_path;
  };
  // A separator is added unless the path already ends in a backslash. The first two cases
  // therefore give the same path, and the third ends in "/\glbridge_server.dll".
  for (const Case& c : {
           Case{Dir(), In(L"glbridge_server.dll")},
           Case{Dir() + L"\\", In(L"glbridge_server.dll")},
           // A forward slash is no backslash: one is added after it.
           Case{Dir() + L"/", Dir() + L"/\\glbridge_server.dll"},
       }) {
    LogCapture log;
    const GlBridgeServerPlugin plugin = LoadGlBridgeServer(c.dir.c_str());
    EXPECT_EQ(plugin.module_, nullptr);
    EXPECT_EQ(plugin.init_, nullptr);
    EXPECT_EQ(plugin.init_with_port_, nullptr);
    EXPECT_EQ(plugin.report_, nullptr);
    EXPECT_EQ(plugin.stop_, nullptr);
    EXPECT_EQ(log.Lines(),
              (std::vector<Line>{{err, "Failed to load plugin: " + Utf8(c.logged_path) +
                                           ". error code: 126, fileexist: 0"}}));
  }
}

// A missing optional export is no load failure: its field stays null while the module and the
// other pointers are set.
TEST_F(LoadGlBridgeServerTest, MissingExportsLeaveTheirFieldsNull) {
  struct Case {
    std::wstring dir;
    bool report;
    bool stop;
  };
  // An empty name gives the directory with its trailing backslash. The second case cuts that off,
  // and the variant paths below rely on it.
  const std::wstring bin = BinPath(L"");
  for (const Case& c : {
           Case{bin, true, true},
           Case{bin.substr(0, bin.size() - 1), true, true},
           Case{L"", true, true},
           Case{bin + L"variants\\glbridge_no_stop", true, false},
           Case{bin + L"variants\\glbridge_no_report\\", false, true},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.dir));
    const GlBridgeServerPlugin plugin = LoadGlBridgeServer(c.dir.c_str());
    ASSERT_NE(plugin.module_, nullptr);
    EXPECT_NE(plugin.init_, nullptr);
    EXPECT_NE(plugin.init_with_port_, nullptr);
    EXPECT_EQ(plugin.report_ != nullptr, c.report);
    EXPECT_EQ(plugin.stop_ != nullptr, c.stop);
  }
  // Success is silent here, unlike in LoadPlugins, and so is a missing report or stop export.
  EXPECT_TRUE(log_.Lines().empty()) << "nothing is logged for a loaded library";
}

// Proves that the pointers lead to the right functions: after init a client can connect to the
// port, and after stop it cannot.
TEST_F(LoadGlBridgeServerTest, FieldsCallTheirExports) {
  const GlBridgeServerPlugin plugin = LoadGlBridgeServer(BinPath(L"").c_str());
  ASSERT_TRUE(plugin.init_with_port_ && plugin.stop_);

  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, which asks the system to pick a free one.
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int size = sizeof(address);
  // Writes the chosen port back into the address, which both connects below use again.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  // The port must be free again before the server can listen on it.
  closesocket(probe);

  // The address holds the port in network byte order and the export wants a plain number. Port
  // 8080 is stored as the bytes 1F 90, which read unconverted on a little-endian machine would be
  // 36895.
  ASSERT_TRUE(plugin.init_with_port_(ntohs(address.sin_port)));
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  closesocket(client);
  plugin.stop_();
  // A closed socket cannot be used again, so the second attempt needs a new one.
  client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  closesocket(client);
  WSACleanup();
}

}  // namespace
