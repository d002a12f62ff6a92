/*
 * Starts, stops and restarts the process-wide IpcManager while the test process plays both server
 * and client. Handlers go in through Respond, Serve opens the pipe, and Ask queries the same
 * process, so its result code tells a missing pipe from a missing handler. Raw pipe handles serve
 * where a case needs a bare connection or the pipe's security descriptor.
 */
#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <future>
#include <thread>

#include "bus_test.h"
#include "raw_pipe.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

using MsgbusLifecycleTest = BusTest;

TEST_F(MsgbusLifecycleTest, SecondInitializeIsRefusedAndUnInitializeFreesTheName) {
  ASSERT_TRUE(Serve());
  EXPECT_FALSE(Serve());
  // Another client type is refused too, so the limit is one session per process, not one per name.
  EXPECT_FALSE(ipc::IpcManager::Instance()->Initialize(static_cast<ipc::ClientType>(990005)));
  ipc::IpcManager::Instance()->UnInitialize();
  ipc::IpcManager::Instance()->UnInitialize();  // harmless twice
  EXPECT_EQ(Ask(1, 0).first, Code::kNoPeer);
  ASSERT_TRUE(Serve());
  // Registrations went with the first session.
  EXPECT_EQ(Ask(1, 0).first, Code::kUnknownQuery);
}

TEST_F(MsgbusLifecycleTest, NameHeldBySomebodyElseFailsInitialize) {
  // PIPE_UNLIMITED_INSTANCES leaves room for more instances of this name, so a used-up instance
  // count cannot be what refuses Serve.
  Handle squatter(CreateNamedPipeW(ipc::PipeNameOf(kSelf).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                   nullptr));
  ASSERT_TRUE(squatter);
  EXPECT_FALSE(Serve());
  EXPECT_NE(LogText().find("is already served by someone else"), std::string::npos) << LogText();
  // Closing the only instance frees the name. The failed attempt must not leave the manager half
  // started, or the next Serve would be refused.
  squatter.reset();
  EXPECT_TRUE(Serve());
}

TEST_F(MsgbusLifecycleTest, UnInitializeLetsARunningHandlerFinishAndDeliver) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(Respond(1, [&](const json&) {
    started = true;
    Sleep(500);
    finished = true;
    return json(42);
  }));
  ASSERT_TRUE(Serve());
  // An idle connection must not hold UnInitialize up.
  auto idle = RawPipe::Open(ipc::PipeNameOf(kSelf));
  ASSERT_TRUE(idle.has_value());
  // The query needs a thread of its own because this one has to call UnInitialize while the
  // handler is still running. Waiting for `started` first rules out a stop before the handler was
  // entered.
  auto answer = std::async(std::launch::async, [&] { return Ask(1, nullptr, 5000); });
  while (!started) Sleep(1);
  const auto start = std::chrono::steady_clock::now();
  ipc::IpcManager::Instance()->UnInitialize();
  // Checked right after the return: true only if UnInitialize waited for the handler. About 500 of
  // the 2000 ms allowed below go to the handler's sleep.
  EXPECT_TRUE(finished.load());
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(answer.get(), std::make_pair(Code::kOk, json(42)));
  EXPECT_TRUE(idle->WaitClosed(1000));
  EXPECT_EQ(Ask(1, 0).first, Code::kNoPeer);
}

TEST_F(MsgbusLifecycleTest, UnInitializeFromAHandlerIsRefusedInsteadOfDeadlocking) {
  ASSERT_TRUE(Respond(1, [](const json&) {
    // Handlers run on a library thread, and UnInitialize waits for running handlers, so carrying
    // it out here would mean waiting for itself.
    ipc::IpcManager::Instance()->UnInitialize();
    return json(ipc::IpcManager::Instance()->Initialize(static_cast<ipc::ClientType>(990006)));
  }));
  ASSERT_TRUE(Serve());
  // The false is what Initialize returned inside the handler: the refused UnInitialize left the
  // session in place, so a second one could not start.
  EXPECT_EQ(Ask(1, nullptr), std::make_pair(Code::kOk, json(false)));
  EXPECT_EQ(Ask(1, nullptr).first, Code::kOk);  // still serving
  EXPECT_NE(LogText().find("UnInitialize refused on a thread of the library"), std::string::npos);
}

// The pipe admits the serving user and SYSTEM, nobody else.
TEST_F(MsgbusLifecycleTest, PipeDaclGrantsOnlyTheUserAndSystem) {
  ASSERT_TRUE(Serve());
  auto pipe = RawPipe::Open(ipc::PipeNameOf(kSelf), READ_CONTROL);
  ASSERT_TRUE(pipe.has_value());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe->Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null DACL would grant access to everyone, so it has to be ruled out before the entries are
  // read.
  ASSERT_NE(dacl, nullptr);

  HANDLE raw_token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token));
  Handle token(raw_token);
  // TOKEN_USER holds a pointer to a SID stored in this same buffer, so `user` is valid only as
  // long as the buffer is.
  alignas(TOKEN_USER) unsigned char user_buffer[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user_buffer, sizeof(user_buffer), &size));
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
  unsigned char system_buffer[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof(system_buffer);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buffer, &system_size));

  // Exactly two entries, and both flags must end up set: one entry each for the user and SYSTEM,
  // with no room for a third party.
  ASSERT_EQ(dacl->AceCount, 2);
  bool saw_user = false;
  bool saw_system = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // The SID lies inline in the entry from SidStart on. That layout holds for this entry type,
    // hence the type check first.
    PSID sid = &allowed->SidStart;
    saw_user = saw_user || EqualSid(sid, user);
    saw_system = saw_system || EqualSid(sid, system_buffer);
  }
  // `dacl` points into the descriptor, so it may be freed only after the loop.
  LocalFree(descriptor);
  EXPECT_TRUE(saw_user);
  EXPECT_TRUE(saw_system);
}

TEST_F(MsgbusLifecycleTest, NamespaceKeepsPipesApart) {
  ASSERT_TRUE(Respond(1, [](const json& p) { return p; }));
  ASSERT_TRUE(Serve());
  const std::wstring own = ipc::PipeNameOf(kSelf);
  EXPECT_NE(own.find(L"-test" + std::to_wstring(GetCurrentProcessId()) + L"-990001"),
            std::wstring::npos);
  // Backslashes and the space become underscores while dots stay: other\..\x y turns into
  // other_.._x_y, which cannot add path levels to the pipe name.
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", L"other\\..\\x y");
  EXPECT_EQ(ipc::PipeNameOf(kSelf), L"\\\\.\\pipe\\pivora-msgbus-other_.._x_y-990001");
  // The server still listens under its first name; the query looks for the new one and finds
  // nobody.
  EXPECT_EQ(Ask(1, 0).first, Code::kNoPeer);
  // Without the variable, the Windows session keeps sessions apart.
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", nullptr);
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(ipc::PipeNameOf(kSelf),
            L"\\\\.\\pipe\\pivora-msgbus-s" + std::to_wstring(session) + L"-990001");
  // Back in the first namespace, the client finds the pipe that has been served all along.
  test_support::UseOwnBusNamespace(L"test");
  EXPECT_EQ(Ask(1, 5), std::make_pair(Code::kOk, json(5)));
}

}  // namespace
}  // namespace msgbus_test
