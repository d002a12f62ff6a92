/*
 * Checks one-way messages: what the result of Send means with and without confirmation, and that
 * payloads reach their receiver. The fixture registers a recording receiver and a throwing one
 * before it starts serving. Tests send from this process or from a child process, then read the
 * recorded payloads, which receivers and tests share under one mutex.
 */
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bus_test.h"
#include "test_support/child_process.h"

namespace msgbus_test {
namespace {

using nlohmann::json;
using test_support::ChildProcess;

constexpr auto kNotice = ipc::MsgId::kProcessCrashNotice;

class MsgbusMessageTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    auto receiver = ipc::IpcManager::Instance()->MessageReceiver();
    ASSERT_TRUE(receiver->Register(ipc::Receiver(kNotice, [this](const json& p) {
      std::lock_guard lock(mutex_);
      received_.push_back(p);
      arrived_.notify_all();
    })));
    ASSERT_TRUE(receiver->Register(ipc::Receiver(static_cast<ipc::MsgId>(7), [](const json&) {
      throw std::runtime_error("receiver broke");
    })));
    ASSERT_TRUE(Serve());
  }

  // An empty `confirm` leaves the choice to the library, so callers should not count on arrival
  // when this returns.
  bool Send(ipc::ClientType to, ipc::MsgId id, const json& payload, std::optional<bool> confirm) {
    return ipc::IpcSender().Send(std::make_shared<ipc::IpcPacket>(to, id, payload, false), confirm);
  }

  // Waits until `count` messages have arrived.
  std::vector<json> Received(size_t count, int timeout_ms = 3000) {
    // Returns a copy of what has arrived, also when the time runs out, so callers must check the
    // size themselves.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return received_.size() >= count; });
    return received_;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;  // waits on mutex_
  std::vector<json> received_;       // guarded by mutex_
};

TEST_F(MsgbusMessageTest, ConfirmedMessageHasReachedItsHandlerWhenSendReturns) {
  EXPECT_TRUE(Send(kSelf, kNotice, nullptr, true));
  {
    // Looks without waiting: a confirmed Send may return only after the receiver has stored the
    // payload.
    std::lock_guard lock(mutex_);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_TRUE(received_[0].is_null());
  }
  EXPECT_TRUE(Send(kSelf, kNotice, json{{"n", 2}}, std::nullopt));
  EXPECT_TRUE(Send(kSelf, kNotice, json{{"n", 3}}, false));
  // Unconfirmed messages travel on connections of their own: any order.
  auto all = Received(3);
  ASSERT_EQ(all.size(), 3u);
  // The confirmed null was stored before the other two were sent, so it stays first. Only the rest
  // can swap places and needs sorting.
  std::sort(all.begin() + 1, all.end());
  EXPECT_EQ(all[1], (json{{"n", 2}}));
  EXPECT_EQ(all[2], (json{{"n", 3}}));
}

TEST_F(MsgbusMessageTest, UndeliverableMessagesAnswerFalse) {
  EXPECT_FALSE(ipc::IpcSender().Send(nullptr, true));
  EXPECT_FALSE(Send(static_cast<ipc::ClientType>(990099), kNotice, nullptr, true));
  // Even without confirmation this is false, as there is no pipe to write to.
  EXPECT_FALSE(Send(static_cast<ipc::ClientType>(990099), kNotice, nullptr, false));
  // Confirmation tells an unknown id and a failing receiver apart from success.
  EXPECT_FALSE(Send(kSelf, static_cast<ipc::MsgId>(8), nullptr, true));
  EXPECT_FALSE(Send(kSelf, static_cast<ipc::MsgId>(7), nullptr, true));
  EXPECT_TRUE(Send(kSelf, static_cast<ipc::MsgId>(8), nullptr, false));  // written is all it says
  // The text alone fills the 1048576 bytes a frame may have, so with the fields around it the
  // message is too large.
  EXPECT_FALSE(Send(kSelf, kNotice, std::string(1024 * 1024, 'm'), true));
  // Neither the throwing receiver nor the refused message keeps the next one from being delivered.
  EXPECT_TRUE(Send(kSelf, kNotice, 1, true));
  const std::string log = LogText();
  EXPECT_NE(log.find("handler of message 7 failed: receiver broke"), std::string::npos) << log;
}

TEST_F(MsgbusMessageTest, MessageFromAProcessThatExitsRightAwayArrives) {
  for (const wchar_t* confirm : {L"1", L"0"}) {
    auto child = ChildProcess::Start(L"msgbus_peer.exe",
                                     {L"send", std::to_wstring(static_cast<int32_t>(kSelf)),
                                      std::to_wstring(static_cast<int32_t>(kNotice)), confirm});
    ASSERT_NE(child, nullptr);
    DWORD code = 99;
    ASSERT_TRUE(child->Wait(10000, &code));
    // The child exits with 0 only when its Send returned true; the preset 99 cannot pass for that.
    EXPECT_EQ(code, 0u);
  }
  // Both senders have exited by now, so the unconfirmed message must outlive the process that
  // wrote it.
  const auto all = Received(2, 5000);
  ASSERT_EQ(all.size(), 2u);
  for (const json& m : all) EXPECT_TRUE(m.contains("pid")) << m.dump();
}

}  // namespace
}  // namespace msgbus_test
