/*
 * Loads the plugin libraries as a host would, by path and export name, and checks how they behave
 * and which exports each variant has. The bridge server tests talk to it over loopback TCP, so
 * their fixture starts Winsock first and stops it last. Winsock2 is included before windows.h
 * because the latter can pull in the older winsock.h, whose declarations clash.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support/bin_dir.h"
#include "winutil/unique_handle.h"
#include "winutil/unique_socket.h"

namespace {

using test_support::BinPath;

using InitFn = bool (*)();
using InitWithPortFn = bool (*)(uint16_t);
using VoidFn = void (*)();

// Null when the module has no such export, so callers check the pointer before using it.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

winutil::UniqueModule Load(const std::wstring& path) {
  return winutil::UniqueModule(LoadLibraryW(path.c_str()));
}

winutil::UniqueSocket TcpSocket() {
  return winutil::UniqueSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

class Winsock : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
  void TearDown() override { WSACleanup(); }

  // A loopback port that was free a moment ago.
  static uint16_t FreePort() {
    const auto s = TcpSocket();
    // Binding to port 0 lets the system choose a free port, and getsockname then tells which. The
    // socket is gone on return, so the caller can bind the port itself.
    sockaddr_in a = Loopback(0);
    bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int size = sizeof(a);
    getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
  }

  // Connects, sends text and returns what comes back; empty when refused.
  static std::string Echo(uint16_t port, const std::string& text) {
    const auto s = TcpSocket();
    sockaddr_in a = Loopback(port);
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      return {};
    }
    send(s.get(), text.data(), static_cast<int>(text.size()), 0);
    std::string reply;
    char buffer[256];
    // TCP keeps no message boundaries, so the reply is gathered until it is as long as the text.
    // The 10000-byte case takes at least 40 reads of up to 256 bytes. A close or an error ends the
    // loop early, and the short reply then fails the caller's comparison.
    while (reply.size() < text.size()) {
      const int n = recv(s.get(), buffer, sizeof(buffer), 0);
      if (n <= 0) {
        break;
      }
      reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
  }

 private:
  WSADATA data_{};
};

using GlBridgeServer = Winsock;

TEST_F(GlBridgeServer, ListensOnItsPortUntilStopped) {
  const auto lib = Load(BinPath(L"glbridge_server.dll"));
  ASSERT_NE(lib.get(), nullptr);
  auto init = Export<InitFn>(lib.get(), "init");
  auto init_with_port = Export<InitWithPortFn>(lib.get(), "init_with_port");
  auto report = Export<VoidFn>(lib.get(), "report");
  auto stop = Export<VoidFn>(lib.get(), "stop");
  ASSERT_TRUE(init && init_with_port && report && stop);
  EXPECT_TRUE(init());

  const uint16_t port = FreePort();
  ASSERT_TRUE(init_with_port(port));
  EXPECT_EQ(Echo(port, "ping"), "ping");
  EXPECT_EQ(Echo(port, std::string(10000, 'x')), std::string(10000, 'x'));
  // One server per process.
  EXPECT_FALSE(init_with_port(FreePort()));
  report();

  stop();
  // Nothing listens any more, so connect fails and Echo returns an empty text.
  EXPECT_EQ(Echo(port, "ping"), "") << "the port is closed after stop";
  stop();  // a second stop is harmless

  ASSERT_TRUE(init_with_port(port)) << "the port can be used again";
  EXPECT_EQ(Echo(port, "again"), "again");
  stop();
}

TEST_F(GlBridgeServer, TakenPortIsRefused) {
  const auto lib = Load(BinPath(L"glbridge_server.dll"));
  auto init_with_port = Export<InitWithPortFn>(lib.get(), "init_with_port");
  ASSERT_NE(init_with_port, nullptr);

  // Has to stay open and listening until init_with_port has been tried, since its hold on the port
  // is what causes the refusal.
  const auto holder = TcpSocket();
  sockaddr_in a = Loopback(FreePort());
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(holder.get(), 1), 0);
  EXPECT_FALSE(init_with_port(ntohs(a.sin_port)));
}

TEST(PluginVariants, ExportsFollowTheVariant) {
  struct Case {
    const wchar_t* path;
    const char* missing;
    // A variant that lists fewer names leaves the rest null, and the loop below skips those. The
    // fault agent lists none, so only its missing export is checked.
    const char* present[3];
  };
  for (const Case& c : {
           Case{L"variants/glbridge_no_stop/glbridge_server.dll",
                "stop",
                {"init", "init_with_port", "report"}},
           Case{L"variants/glbridge_no_report/glbridge_server.dll",
                "report",
                {"init", "init_with_port", "stop"}},
           Case{L"variants/fault_agent_no_init/fault_agent.dll", "init", {}},
       }) {
    // Adds the variant's path to a failure message, as all variants run through the same checks.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    const auto lib = Load(BinPath(c.path));
    ASSERT_NE(lib.get(), nullptr);
    EXPECT_EQ(GetProcAddress(lib.get(), c.missing), nullptr);
    // Read right after the failed lookup, before another call can replace the thread's last error.
    EXPECT_EQ(GetLastError(), 127u);
    for (const char* name : c.present) {
      if (name != nullptr) {
        EXPECT_NE(GetProcAddress(lib.get(), name), nullptr) << name;
      }
    }
  }
}

TEST(FaultAgent, InitFollowsTheEnvironment) {
  const auto lib = Load(BinPath(L"fault_agent.dll"));
  auto init = Export<InitFn>(lib.get(), "init");
  ASSERT_NE(init, nullptr);
  struct Case {
    const wchar_t* value;
    bool result;
  };
  // Only the exact text "0" makes init fail. "00" succeeds, so the value is compared as text and
  // not as a number, and an unset variable means success.
  for (const Case& c :
       {Case{nullptr, true}, Case{L"0", false}, Case{L"1", true}, Case{L"00", true}}) {
    // One loaded library gives different results across the cases, so the variable has to be read
    // at each init and not once at load.
    SetEnvironmentVariableW(L"PIVORA_FAULT_AGENT_INIT", c.value);
    EXPECT_EQ(init(), c.result) << (c.value ? testing::PrintToString(std::wstring(c.value))
                                            : "unset");
  }
  SetEnvironmentVariableW(L"PIVORA_FAULT_AGENT_INIT", nullptr);
}

}  // namespace
