/*
 * Queries a real second process, msgbus_peer.exe, while it starts, restarts and dies. Process ids
 * in the replies show which instance answered, and the result codes tell a lost connection from a
 * peer that is not there.
 */
#include <windows.h>

#include "bus_test.h"
#include "test_support/child_process.h"

namespace msgbus_test {
namespace {

using nlohmann::json;
using test_support::ChildProcess;

constexpr auto kPeer = static_cast<ipc::ClientType>(990002);

// Another process serving kPeer through msgbus_peer.exe.
class MsgbusPeerProcessTest : public BusTest {
 protected:
  std::unique_ptr<ChildProcess> StartPeer() {
    auto peer = ChildProcess::Start(L"msgbus_peer.exe",
                                    {L"serve", std::to_wstring(static_cast<int32_t>(kPeer))});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(peer, nullptr);
    return peer;
  }
  std::pair<Code, json> AskPeer(int32_t id, const json& payload, uint64_t timeout_ms = 10000,
                                bool wait_for_peer = true) {
    return ipc::IpcQuerier::QueryImpl(kPeer, static_cast<ipc::QueryId>(id), payload, timeout_ms,
                                      wait_for_peer, std::nullopt);
  }
};

TEST_F(MsgbusPeerProcessTest, QueryWaitsForAPeerThatIsStillStarting) {
  auto peer = StartPeer();
  // Nothing waits for the child's "ready" line here; the query itself has to bridge the start-up.
  const auto [code, pid] = AskPeer(3, nullptr);
  ASSERT_EQ(code, Code::kOk);
  EXPECT_EQ(pid, peer->Pid());
}

TEST_F(MsgbusPeerProcessTest, PooledConnectionToARestartedPeerIsReplaced) {
  auto first = StartPeer();
  ASSERT_EQ(AskPeer(3, nullptr).second, first->Pid());  // leaves a pooled connection
  EXPECT_EQ(AskPeer(9, nullptr).first, Code::kOk);      // quits
  DWORD code = 0;
  ASSERT_TRUE(first->Wait(10000, &code));
  EXPECT_EQ(code, 0u);

  auto second = StartPeer();
  // The query below does not wait for a peer, so the pipe must exist before it is sent.
  ASSERT_TRUE(second->WaitForOutput("ready", 10000));
  EXPECT_EQ(AskPeer(3, nullptr, 5000, false), std::make_pair(Code::kOk, json(second->Pid())));
}

TEST_F(MsgbusPeerProcessTest, PeerDyingDuringAQueryEndsTheWaitAtOnce) {
  auto peer = StartPeer();
  ASSERT_EQ(AskPeer(1, 0).first, Code::kOk);
  std::thread killer([&] {
    Sleep(300);
    peer->Kill();
  });
  const auto start = std::chrono::steady_clock::now();
  // The handler would sleep 8000 ms and the query would wait 20000 ms. An end before 5000 ms can
  // therefore come only from the kill at about 300 ms.
  const auto [code, reply] = AskPeer(2, 8000, 20000);
  const double ms = MsSince(start);
  // Joined before the checks, since the thread uses `peer` and a joinable std::thread must not be
  // destroyed.
  killer.join();
  EXPECT_EQ(code, Code::kConnectionLost);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(AskPeer(1, 0, 500, false).first, Code::kNoPeer);
}

}  // namespace
}  // namespace msgbus_test
