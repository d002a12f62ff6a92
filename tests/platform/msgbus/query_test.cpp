/*
 * Exercises queries from the caller's side with this process as its own server: payloads,
 * conversion of replies, errors, time-outs, concurrency and registration. The fixture registers an
 * echo handler under kEcho and starts serving, so a reply can be compared with what was sent.
 * Tests add further handlers while the server is running, and many finish with a plain echo to
 * show that it still works.
 */
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bus_test.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

constexpr int32_t kEcho = 1;

class MsgbusQueryTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_TRUE(Respond(kEcho, [](const json& p) { return p; }));
    ASSERT_TRUE(Serve());
  }
};

TEST_F(MsgbusQueryTest, PayloadsComeBackUnchanged) {
  // 900 KiB is large but leaves room for the frame's other fields below the limit of 1048576
  // bytes.
  const std::string big(900 * 1024, 'x');
  const json cases[] = {
      nullptr,
      0,
      -1,
      81000,
      5.5,
      true,
      "text",
      "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5",
      json::array(),
      json{{"a", 1}, {"b", {1, 2, 3}}, {"c", {{"d", nullptr}}}},
      big,
  };
  for (const json& payload : cases) {
    const auto [code, reply] = Ask(kEcho, payload);
    EXPECT_EQ(code, Code::kOk) << payload.dump().substr(0, 80);
    EXPECT_EQ(reply, payload) << payload.dump().substr(0, 80);
  }
}

TEST_F(MsgbusQueryTest, RunQueryReadsNumbersAsCodes) {
  struct Case {
    json reply;
    // Empty means RunQuery must give no result.
    std::optional<int32_t> code;
  };
  // The echo handler sends each value back, so the table decides what RunQuery has to convert.
  // Fractions are cut toward zero (5.9 gives 5, -2.7 gives -2). One above the 32-bit maximum gives
  // empty instead of wrapping to a negative code, and text, null, booleans and arrays are not read
  // as numbers.
  const Case cases[] = {
      {0, 0},
      {5, 5},
      {-1, -1},
      {111377, 111377},
      {5.9, 5},
      {-2.7, -2},
      {2147483647, 2147483647},
      {-2147483648LL, std::numeric_limits<int32_t>::min()},
      {2147483648LL, std::nullopt},  // does not fit 32 bits
      {1e20, std::nullopt},
      {"0", std::nullopt},
      {nullptr, std::nullopt},
      {true, std::nullopt},
      {json::array({0}), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = ipc::IpcQuerier::RunQuery<unified::Code>(
        kSelf, static_cast<ipc::QueryId>(kEcho), c.reply, 5000, true, false);
    if (c.code) {
      ASSERT_TRUE(result.has_value()) << c.reply.dump();
      EXPECT_EQ(static_cast<int32_t>(*result), *c.code) << c.reply.dump();
    } else {
      EXPECT_FALSE(result.has_value()) << c.reply.dump();
    }
  }
}

TEST_F(MsgbusQueryTest, QueryRunsOnItsOwnTaskAndGivesEmptyOnTransportError) {
  auto ok = ipc::IpcQuerier::Query<unified::Code>(kSelf, static_cast<ipc::QueryId>(kEcho), 7, 5000,
                                                  true, false);
  // Without a request to wait, the missing peer yields an empty optional through the future, not
  // an exception.
  auto absent = ipc::IpcQuerier::Query<unified::Code>(static_cast<ipc::ClientType>(990099),
                                                      static_cast<ipc::QueryId>(kEcho), 0, 200,
                                                      std::nullopt, std::nullopt);
  ASSERT_EQ(ok.get(), std::optional<unified::Code>(static_cast<unified::Code>(7)));
  EXPECT_FALSE(absent.get().has_value());
}

TEST_F(MsgbusQueryTest, HandlerFailuresAndUnknownIdsAreErrorsNotCrashes) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  ASSERT_TRUE(Respond(2, [](const json&) -> json { throw std::runtime_error("broken handler"); }));
  // An int is not a std::exception, so catching that type alone would let this one escape.
  ASSERT_TRUE(Respond(3, [](const json&) -> json { throw 42; }));
  // The handler itself succeeds; the failure comes when the reply is turned into JSON text, which
  // must be caught as well.
  ASSERT_TRUE(Respond(4, [](const json&) { return json(std::string("\xFF\xFE")); }));
  // 1 MiB of text plus the reply's other fields exceeds the frame limit.
  ASSERT_TRUE(Respond(5, [](const json&) { return json(std::string(1024 * 1024, 'y')); }));
  EXPECT_EQ(Ask(2, 0).first, Code::kHandlerFailed);
  EXPECT_EQ(Ask(3, 0).first, Code::kHandlerFailed);
  EXPECT_EQ(Ask(4, 0).first, Code::kHandlerFailed);  // reply is not valid UTF-8
  EXPECT_EQ(Ask(5, 0).first, Code::kTooLarge);
  EXPECT_EQ(Ask(12345, 0).first, Code::kUnknownQuery);
  // The server is unharmed.
  EXPECT_EQ(Ask(kEcho, 1), std::make_pair(Code::kOk, json(1)));
  const std::string log = LogText();
  EXPECT_NE(log.find("handler of query 2 failed: broken handler"), std::string::npos) << log;
  EXPECT_NE(log.find("query 12345 from"), std::string::npos) << log;
}

TEST_F(MsgbusQueryTest, RequestsThatCannotBeSentAreRefusedLocally) {
  EXPECT_EQ(Ask(kEcho, std::string(1024 * 1024, 'z')).first, Code::kTooLarge);
  // A lone lead byte is not valid UTF-8, so the request cannot be written as JSON. On the asking
  // side that is kBadRequest, where a bad reply gives kHandlerFailed.
  EXPECT_EQ(Ask(kEcho, std::string("\xC3")).first, Code::kBadRequest);
  EXPECT_EQ(Ask(kEcho, 3), std::make_pair(Code::kOk, json(3)));
}

TEST_F(MsgbusQueryTest, ConcurrentQueriesFromSeveralThreadsGetTheirOwnAnswers) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread and counter make each of the 320 payloads unique, so an answer delivered to the
        // wrong caller shows up as a mismatch.
        const json payload{{"thread", t}, {"i", i}};
        if (Ask(kEcho, payload) != std::make_pair(Code::kOk, payload)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MsgbusQueryTest, HandlersRunInParallel) {
  constexpr int kParallel = 4;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  ASSERT_TRUE(Respond(2, [&](const json&) {
    std::unique_lock lock(m);
    // The count never goes down, so a handler that wakes late still sees all four even after
    // others have left. Waiting releases the mutex, which lets the next handler in.
    ++inside;
    cv.notify_all();
    // Each handler waits until all are inside at once (or gives up).
    return json(cv.wait_for(lock, std::chrono::seconds(5), [&] { return inside >= kParallel; }));
  }));
  std::vector<std::thread> threads;
  std::atomic<int> together{0};
  for (int t = 0; t < kParallel; ++t) {
    threads.emplace_back([&] {
      // The 10 s allowed here exceed the handler's 5 s wait, so handlers run one after another
      // would answer false instead of ending in a time-out.
      if (Ask(2, nullptr, 10000) == std::make_pair(Code::kOk, json(true))) ++together;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(together.load(), kParallel);
}

TEST_F(MsgbusQueryTest, SlowHandlerTimesOutAndTheNextQueryStillWorks) {
  ASSERT_TRUE(Respond(2, [](const json&) {
    Sleep(1000);
    return json(1);
  }));
  const auto start = std::chrono::steady_clock::now();
  const auto [code, reply] = Ask(2, nullptr, 200);
  const double ms = MsSince(start);
  EXPECT_EQ(code, Code::kTimeout);
  EXPECT_TRUE(reply.is_null());
  // The lower bound leaves 10 ms for timer tolerance. The upper one lies below the handler's 1000
  // ms sleep, so the caller cannot have waited for it.
  EXPECT_GE(ms, 190);
  EXPECT_LT(ms, 800);
  // The slow handler's late reply of 1 must not be taken for the answer to this query.
  EXPECT_EQ(Ask(kEcho, 2), std::make_pair(Code::kOk, json(2)));
  EXPECT_EQ(Ask(kEcho, 3, 0).first, Code::kTimeout);  // a zero time-out never waits
}

TEST_F(MsgbusQueryTest, AbsentPeerAnswersAtOnceOrAfterTheWait) {
  const auto nobody = static_cast<ipc::ClientType>(990099);
  auto start = std::chrono::steady_clock::now();
  // Without a request to wait for the peer, the 5000 ms do not apply to its absence: the answer
  // has to come within a second.
  auto r = ipc::IpcQuerier::QueryImpl(nobody, static_cast<ipc::QueryId>(kEcho), 0, 5000,
                                      std::nullopt, std::nullopt);
  EXPECT_EQ(r.first, Code::kNoPeer);
  EXPECT_LT(MsSince(start), 1000);

  start = std::chrono::steady_clock::now();
  // Asked to wait, the call uses up its 300 ms looking for the peer and still reports kNoPeer, not
  // kTimeout.
  r = ipc::IpcQuerier::QueryImpl(nobody, static_cast<ipc::QueryId>(kEcho), 0, 300, true,
                                 std::nullopt);
  EXPECT_EQ(r.first, Code::kNoPeer);
  EXPECT_GE(MsSince(start), 290);
}

TEST_F(MsgbusQueryTest, FreshConnectionsWorkAsPooledOnes) {
  for (int i = 0; i < 5; ++i) {
    const auto r = ipc::IpcQuerier::QueryImpl(kSelf, static_cast<ipc::QueryId>(kEcho), i, 5000,
                                              std::nullopt, true);
    EXPECT_EQ(r, std::make_pair(Code::kOk, json(i)));
  }
}

TEST_F(MsgbusQueryTest, RegistrationRules) {
  auto responder = ipc::IpcManager::Instance()->QueryResponser();
  ASSERT_NE(responder, nullptr);
  // The id is taken, so this handler is refused. Had it replaced the echo, the last query of this
  // test would get 0 instead of 9.
  EXPECT_FALSE(responder->Register(
      ipc::Responser(static_cast<ipc::QueryId>(kEcho), [](const json&) { return json(0); })));
  // A null handler is refused and must not occupy the id, since 7 is registered successfully right
  // after.
  EXPECT_FALSE(responder->Register(ipc::Responser(static_cast<ipc::QueryId>(7), nullptr)));
  // Registered while serving: answered at once.
  EXPECT_TRUE(responder->Register(
      ipc::Responser(static_cast<ipc::QueryId>(7), [](const json&) { return json("late"); })));
  EXPECT_EQ(Ask(7, nullptr), std::make_pair(Code::kOk, json("late")));
  // The first echo handler stays.
  EXPECT_EQ(Ask(kEcho, 9), std::make_pair(Code::kOk, json(9)));
}

TEST_F(MsgbusQueryTest, HandlerCanQueryItsOwnProcess) {
  // The handler blocks in a query to its own server, so another thread has to serve the inner one.
  // For 10 it asks the echo for 11 and passes that on.
  ASSERT_TRUE(Respond(2, [this](const json& p) { return Ask(kEcho, p.get<int>() + 1).second; }));
  EXPECT_EQ(Ask(2, 10), std::make_pair(Code::kOk, json(11)));
}

}  // namespace
}  // namespace msgbus_test
