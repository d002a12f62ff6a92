#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <msgbus/ipc_manager.h>
#include <msgbus/querier.h>
#include <msgbus/responser.h>

#include "bus_fixture.h"
#include "ipc/responser_register.h"
#include "main_loop_environment.h"
#include "test_support/bus_namespace.h"
#include "test_support/debug_output_reader.h"
#include "test_support/in_order.h"
#include "vm/vm_holder.h"
#include "vm_config_document.h"

namespace ipc_test {
namespace {

using ipc::QueryId;
using spdlog::level::err;
using spdlog::level::info;
using test_support::InOrder;

// Every responder with an empty holder: the entry line, the job on the main
// loop, the end line with the result written unsigned, the JSON integer.
TEST_F(BusTest, EachQueryLogsItsLinesAndAnswersAJsonInteger) {
  struct Case {
    QueryId id;
    nlohmann::json request;
    int64_t answer;
    const char* entry;
    const char* end;
    const char* job_line;  // written by the job, on the main loop
  };
  const std::vector<Case> cases = {
      {QueryId::kSendOskvarVmConfig, nlohmann::json::object(), -10005, "[IPC] On config",
       "[IPC] On config end true 4294957291",
       "[IPC] Parse SendOskvarVmConfig json failed: "
       "[json.exception.out_of_range.403] key 'com_ports' not found"},
      {QueryId::kCreateOskvarVmHCNNetWork, nullptr, -1,
       "[IPC] On kCreateOskvarVmHCNNetWork operator ()",
       "[IPC] On kCreateOskvarVmHCNNetWork end true 4294967295", "[IPC] VM is invalid"},
      {QueryId::kCreateOskvarVmHCSVMRuntimeWorker, nullptr, -1,
       "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker operator ()",
       "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker end true 4294967295", "[IPC] VM is invalid"},
      {QueryId::kRunOskvarVmHCS, nullptr, -1, "[IPC] On kRunOskvarVmHCS operator ()",
       "[IPC] On kRunOskvarVmHCS end true 4294967295", "[IPC] VM is invalid"},
      {QueryId::kPowerOffOskvarVmHCS, nullptr, -1, "[IPC] On power off",
       "[IPC] On power off end true 4294967295", "[IPC] vm is invalid"},
      {QueryId::kStopOskvarVmHCS, nullptr, 0, "[IPC] On stop", "[IPC] On stop end true 0",
       "[IPC] Peripherals is empty"},
      // The library has no running VM to press the button of.
      {QueryId::kPressPowerButtonHCS, nullptr, -1, "[IPC] On PressPowerButton",
       "[IPC] On PressPowerButton end true 4294967295",
       "[IPC] PressPowerButton: calling TyvoPressPowerButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int32_t>(c.id));
    log_.Clear();
    const nlohmann::json answer = Ask(c.id, c.request);
    ASSERT_TRUE(answer.is_number_integer()) << answer.dump();
    EXPECT_EQ(answer.get<int64_t>(), c.answer);

    const auto lines = log_.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().level, info);
    EXPECT_EQ(lines.front().text, c.entry);
    EXPECT_EQ(lines.back().level, info);
    EXPECT_EQ(lines.back().text, c.end);
    EXPECT_EQ(log_.CountContaining("wait error"), 0u);
    EXPECT_NE(lines.front().thread_id, MainLoopThreadId());
    bool job_line_seen = false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].thread_id, MainLoopThreadId()) << lines[i].text;
      job_line_seen = job_line_seen || lines[i].text == c.job_line;
    }
    EXPECT_TRUE(job_line_seen) << c.job_line;
  }
}

// Only the network query announces itself on the debugger output, before
// its job runs.
TEST_F(BusTest, NetworkQueryWritesToTheDebuggerOutput) {
  test_support::DebugOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  for (QueryId id : {QueryId::kCreateOskvarVmHCSVMRuntimeWorker, QueryId::kCreateOskvarVmHCNNetWork,
                     QueryId::kRunOskvarVmHCS}) {
    Ask(id);
  }
  ASSERT_TRUE(reader.Sync());
  std::vector<std::string> ours;
  for (const std::string& text : reader.From(GetCurrentProcessId())) {
    if (text.rfind("[IPC]", 0) == 0) ours.push_back(text);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"[IPC] On kCreateOskvarVmHCNNetWork"}));
}

// The launcher's order from configuration to power-off: every query answers
// 0 and the library sees the whole life of the VM, in order, from the main
// loop's thread only.
TEST_F(BusTest, LauncherOrderDrivesTheVmThroughItsLife) {
  // The guest keeps running after the power button, so the power-off below
  // still finds it running.
  sim_.SetPlan({{"settings", {{"ignore_power_button", true}}}});
  const std::vector<std::pair<QueryId, nlohmann::json>> queries = {
      {QueryId::kSendOskvarVmConfig, ValidConfig()},
      {QueryId::kCreateOskvarVmHCNNetWork, nullptr},
      {QueryId::kCreateOskvarVmHCSVMRuntimeWorker, nullptr},
      {QueryId::kRunOskvarVmHCS, nullptr},
      {QueryId::kPressPowerButtonHCS, nullptr},
      {QueryId::kStopOskvarVmHCS, nullptr},
      {QueryId::kPowerOffOskvarVmHCS, nullptr},
  };
  for (const auto& [id, request] : queries) {
    EXPECT_EQ(Ask(id, request), 0) << static_cast<int32_t>(id);
  }

  const auto lines = sim_.Calls();
  std::vector<std::string> calls;
  for (const auto& line : lines) {
    calls.push_back(line["call"].get<std::string>());
    EXPECT_EQ(line["tid"].get<DWORD>(), MainLoopThreadId()) << line.dump();
    EXPECT_EQ(line["result"].get<int32_t>(), 0) << line.dump();
  }
  EXPECT_TRUE(InOrder(calls, {
                                 "TyvoNewHcsVmConf",
                                 "TyvoGrantHcsVmDiskPermission",
                                 "TyvoNewHcsVmDmesg",
                                 "TyvoNewLdtForwarder",
                                 "TyvoNewHcsVmNetWork",
                                 "TyvoNewHcsVm",
                                 "TyvoStartHcsVm",
                                 "TyvoStartHcsVmDmesg",
                                 "TyvoStartLdtForwarder",
                                 "TyvoPressPowerButton",
                                 "TyvoStopHcsVmDmesg",
                                 "TyvoFreeHcsVmDmesg",
                                 "TyvoStopLdtForwarder",
                                 "TyvoFreeLdtForwarder",
                                 "TyvoStopHcsVm",
                                 "TyvoFreeHcsVmConf",
                                 "TyvoFreeHcsVm",
                             }));
  EXPECT_EQ(ovm::VmHolder::Instance().GetVm(), nullptr);
  EXPECT_TRUE(ovm::VmHolder::Instance().GetPeripherals().empty());
  EXPECT_TRUE(log_.Has(info, "[IPC] Peripherals Dmesg started."));
  EXPECT_TRUE(log_.Has(info, "[IPC] Peripherals LdtForwarder started."));
  EXPECT_EQ(log_.CountContaining(" end true 0"), queries.size());
}

// A later configuration query makes a new VM once power-off has dropped the
// old one.
TEST_F(BusTest, PowerOffMakesRoomForANewVm) {
  ASSERT_EQ(Ask(QueryId::kSendOskvarVmConfig, ValidConfig()), 0);
  const auto first = ovm::VmHolder::Instance().GetVm();
  ASSERT_EQ(Ask(QueryId::kStopOskvarVmHCS), 0);
  ASSERT_EQ(Ask(QueryId::kPowerOffOskvarVmHCS), 0);
  EXPECT_EQ(Ask(QueryId::kCreateOskvarVmHCNNetWork), -1);

  ASSERT_EQ(Ask(QueryId::kSendOskvarVmConfig, ValidConfig()), 0);
  const auto second = ovm::VmHolder::Instance().GetVm();
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(sim_.CountCalls("TyvoNewHcsVmConf"), 2u);
}

// Configuration queries arriving together are taken one at a time: the
// first makes the VM, every later one finds it.
TEST_F(BusTest, ConcurrentConfigurationsMakeOneVm) {
  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  std::vector<nlohmann::json> answers(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { answers[i] = Ask(QueryId::kSendOskvarVmConfig, ValidConfig()); });
  }
  for (auto& client : clients) client.join();

  for (const auto& answer : answers) EXPECT_EQ(answer, 0);
  EXPECT_EQ(sim_.CountCalls("TyvoNewHcsVmConf"), 1u);
  EXPECT_EQ(log_.CountContaining("[OVM] Initialized VM"), 1u);
  EXPECT_EQ(log_.CountContaining("[OVM] VM already initialized"), kClients - 1u);
  EXPECT_EQ(ovm::VmHolder::Instance().GetPeripherals().size(), 2u * kClients);
}

nlohmann::json AnswerSeven(const nlohmann::json&) { return 7; }

// Registration in the fixed order, stopping at the first id the library
// refuses: here 81004, taken before RegisterAll ran.
TEST(ResponserRegister, RegisterAllStopsAtTheFirstRefusal) {
  test_support::UseOwnBusNamespace(L"ipc-test-");
  ipc::IpcManager* manager = ipc::IpcManager::Instance();
  ASSERT_TRUE(manager->QueryResponser()->Register(
      ipc::Responser(QueryId::kCreateOskvarVmHCNNetWork, &AnswerSeven)));
  EXPECT_FALSE(ipc::responser_register::RegisterAll());
  ASSERT_TRUE(manager->Initialize(ipc::ClientType::kOskvarVm));

  const auto ask = [](QueryId id) {
    return ipc::IpcQuerier::QueryImpl(ipc::ClientType::kOskvarVm, id, nullptr, 60000, false, false);
  };
  EXPECT_EQ(ask(QueryId::kSendOskvarVmConfig).second, -10005);
  EXPECT_EQ(ask(QueryId::kCreateOskvarVmHCNNetWork).second, 7);
  for (QueryId later :
       {QueryId::kCreateOskvarVmHCSVMRuntimeWorker, QueryId::kRunOskvarVmHCS,
        QueryId::kPowerOffOskvarVmHCS, QueryId::kStopOskvarVmHCS, QueryId::kPressPowerButtonHCS}) {
    EXPECT_EQ(ask(later).first, ipc::IpcQuerier::Code::kUnknownQuery)
        << static_cast<int32_t>(later);
  }
  manager->UnInitialize();

  // With the registrations dropped, all seven go in; a second round finds
  // the first id taken.
  EXPECT_TRUE(ipc::responser_register::RegisterAll());
  EXPECT_FALSE(ipc::responser_register::RegisterAll());
  manager->UnInitialize();
}

}  // namespace
}  // namespace ipc_test
