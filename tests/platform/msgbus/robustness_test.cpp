#include <windows.h>

#include <stdexcept>
#include <string>

#include "bus_test.h"
#include "raw_pipe.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

constexpr int32_t kEcho = 1;
constexpr int32_t kZero = 2;

// Raw bytes straight into the served pipe: whatever arrives, the server
// answers with an error or closes the connection, logs why, and keeps serving.
class MsgbusRobustnessTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    SetServerTimeouts(L"300", L"1500");
    ASSERT_TRUE(Respond(kEcho, [](const json& p) { return p; }));
    ASSERT_TRUE(Respond(kZero, [](const json&) { return json(0); }));
    ASSERT_TRUE(Serve());
  }
  RawPipe Connect() {
    auto pipe = RawPipe::Open(ipc::PipeNameOf(kSelf));
    if (!pipe) throw std::runtime_error("cannot open the served pipe");
    return std::move(*pipe);
  }

  void ExpectStillServing() {
    EXPECT_EQ(Ask(kEcho, "alive"), std::make_pair(Code::kOk, json("alive")));
  }
};

// A length prefix with no body behind it.
std::string LengthOnly(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

TEST_F(MsgbusRobustnessTest, UnreadableFramesGetErrorAnswersOnALiveConnection) {
  struct Case {
    const char* name;
    std::string body;
    uint64_t seq;  // expected in the answer
    int code;
  };
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const Case cases[] = {
      {"not json", "{not json", 0, 8},
      {"empty", "", 0, 8},
      {"array", "[1,2]", 0, 8},
      {"no seq", R"({"kind":"query","id":1,"payload":0})", 0, 8},
      {"negative seq", R"({"kind":"query","seq":-4,"id":1})", 0, 8},
      {"unknown kind", R"({"kind":"shout","seq":5,"id":1})", 5, 8},
      {"reply from client", R"({"kind":"reply","seq":6,"payload":0})", 6, 8},
      {"id not 32-bit", R"({"kind":"query","seq":7,"id":4294967296})", 7, 8},
      {"id is text", R"({"kind":"query","seq":8,"id":"1"})", 8, 8},
      {"too deep", R"({"kind":"query","seq":9,"id":1,"payload":)" + deep + "}", 0, 8},
      {"unknown query", R"({"kind":"query","seq":10,"id":424242})", 10, 6},
      {"unknown message with ack", R"({"kind":"message","seq":11,"id":424242,"ack":true})", 11, 6},
  };
  RawPipe pipe = Connect();
  for (const Case& c : cases) {
    ASSERT_TRUE(pipe.Write(Frame(c.body))) << c.name;
    auto answer = pipe.ReadAnswer(3000);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ((*answer)["kind"], "error") << c.name;
    EXPECT_EQ((*answer)["seq"], c.seq) << c.name;
    EXPECT_EQ((*answer)["code"], c.code) << c.name << " " << answer->dump();
  }
  // The same connection still carries a good query, without a "from".
  ASSERT_TRUE(
      pipe.Write(QueryFrameText(77, kEcho, json{{"deep", json::array({json::array({1})})}})));
  const auto answer = pipe.ReadAnswer(3000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (json{{"kind", "reply"}, {"seq", 77}, {"payload", {{"deep", {{1}}}}}}));
  EXPECT_NE(LogText().find("unreadable frame of 9 bytes: not JSON"), std::string::npos);
}

TEST_F(MsgbusRobustnessTest, FramesAtTheLimitPassAndOverItCloseTheConnection) {
  // A query whose body is exactly the limit.
  const std::string head = R"({"kind":"query","seq":1,"id":2,"payload":")";
  const std::string body = head + std::string(ipc::kMaxFrameBytes - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(body.size(), ipc::kMaxFrameBytes);
  RawPipe pipe = Connect();
  ASSERT_TRUE(pipe.Write(Frame(body)));
  auto answer = pipe.ReadAnswer(5000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (json{{"kind", "reply"}, {"seq", 1}, {"payload", 0}}));

  ASSERT_TRUE(pipe.Write(LengthOnly(ipc::kMaxFrameBytes + 1)));
  answer = pipe.ReadAnswer(3000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["code"], 7);
  EXPECT_TRUE(pipe.WaitClosed(2000));
  RawPipe huge = Connect();
  ASSERT_TRUE(huge.Write(LengthOnly(0xFFFFFFFF)));
  EXPECT_TRUE(huge.WaitClosed(2000));
  ExpectStillServing();
  EXPECT_NE(LogText().find("frame over 1048576 bytes refused"), std::string::npos);
}

TEST_F(MsgbusRobustnessTest, PeerLeavingInsideAFrameIsLoggedAndForgotten) {
  for (const std::string& partial :
       {std::string("\x10"), LengthOnly(100), LengthOnly(100) + "{\"kind\":\"qu"}) {
    RawPipe pipe = Connect();
    ASSERT_TRUE(pipe.Write(partial));
    pipe.Close();
  }
  ExpectStillServing();
  Sleep(100);
  EXPECT_NE(LogText().find("peer disconnected inside a frame"), std::string::npos) << LogText();
}

TEST_F(MsgbusRobustnessTest, SilentPeersCannotPinAConnection) {
  // Stalled inside a frame: dropped after the frame time-out (300 ms here).
  RawPipe stalled = Connect();
  ASSERT_TRUE(stalled.Write(LengthOnly(50) + "{"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stalled.WaitClosed(3000));
  EXPECT_GE(MsSince(start), 250);
  // Idle between frames: dropped after the idle time-out (1500 ms here).
  RawPipe idle = Connect();
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.WaitClosed(5000));
  EXPECT_GE(MsSince(start), 1400);
  ExpectStillServing();
  EXPECT_NE(LogText().find("peer stalled inside a frame"), std::string::npos);
}

TEST_F(MsgbusRobustnessTest, ManyIdleConnectionsDoNotStopNewClients) {
  // Every served slot taken by an idle peer: a new client waits in the pipe
  // until the idle ones time out, and is served then.
  std::vector<RawPipe> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(Connect());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(kEcho, 1, 10000), std::make_pair(Code::kOk, json(1)));
  EXPECT_LT(MsSince(start), 8000);
}

}  // namespace
}  // namespace msgbus_test
