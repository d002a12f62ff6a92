#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/system_shutting_down.h"
#include "ipc/jobs.h"
#include "jobs_fixture.h"
#include "test_support/in_order.h"
#include "vm_config_document.h"

namespace ipc_test {
namespace {

using namespace ipc::responser_register;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;
using test_support::InOrder;

// The query number serves the failure trace; the job is what gets called.
struct JobCase {
  const char* query;
  std::function<int32_t()> job;
};

TEST_F(JobsTest, VmQueriesWithoutAVmAnswerFailedAndCallNothing) {
  struct Case {
    JobCase job;
    const char* error;
  };
  const std::vector<Case> cases = {
      {{"81004", HandleCreateOskvarVmHCSNetWork}, "[IPC] VM is invalid"},
      {{"81005", HandleCreateOskvarVmHCSVMRuntimeWorker}, "[IPC] VM is invalid"},
      {{"81001", HandleRunOskvarVmHCS}, "[IPC] VM is invalid"},
      {{"81002", HandlePowerOffOskvarVmHCS}, "[IPC] vm is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.query);
    log_.Clear();
    EXPECT_EQ(c.job.job(), -1);
    EXPECT_TRUE(log_.Has(err, c.error));
  }
  // The journal was cleared in SetUp, so this covers all four jobs together.
  EXPECT_TRUE(sim_.CallNames().empty());
  EXPECT_EQ(holder_.GetVm(), nullptr);
}

// The same refusals run twice, first with an empty holder and then with a VM in it. A refused
// document must leave either state as it was and must not reach the library.
TEST_F(JobsTest, RefusedDocumentAnswersBadConfigNamesTheProblemAndLeavesTheHolder) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> spoil;
    const char* named;  // part of the JSON library's text
  };
  const std::vector<Case> cases = {
      {"first key missing", [](nlohmann::json& d) { d.erase("com_ports"); }, "'com_ports'"},
      {"middle key missing", [](nlohmann::json& d) { d.erase("uart_file_path"); },
       "'uart_file_path'"},
      {"last boolean missing", [](nlohmann::json& d) { d.erase("mirrored_network_enable"); },
       "'mirrored_network_enable'"},
      {"last key missing", [](nlohmann::json& d) { d.erase("share_folders"); }, "'share_folders'"},
      {"disk key missing", [](nlohmann::json& d) { d["vm_data_disk"].erase("read_only"); },
       "'read_only'"},
      {"key in another case",
       [](nlohmann::json& d) {
         // The value is copied before the erase, so the spelling of the key is the one thing
         // wrong.
         d["Fence_Enable"] = d["fence_enable"];
         d.erase("fence_enable");
       },
       "'fence_enable'"},
      {"number for a boolean", [](nlohmann::json& d) { d["fence_enable"] = 1; }, "boolean"},
      {"boolean for memory", [](nlohmann::json& d) { d["memory_size_in_mb"] = true; }, "number"},
      {"number in com_ports", [](nlohmann::json& d) { d["com_ports"] = {1}; }, "string"},
      {"document as text", [](nlohmann::json& d) { d = d.dump(); }, "string"},
      {"document as array", [](nlohmann::json& d) { d = nlohmann::json::array({d}); }, "array"},
      {"null document", [](nlohmann::json& d) { d = nullptr; }, "null"},
  };
  const auto refuse_all = [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A fresh document for each case, so that one spoiled key does not hide the next.
      nlohmann::json document = ValidConfig();
      c.spoil(document);
      log_.Clear();
      EXPECT_EQ(HandleSendOskvarVmConfig(document), -10005);
      const auto lines = log_.Lines();
      // A failed ASSERT leaves the lambda, not the test: the remaining cases of this pass are
      // skipped and the code after the call still runs.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, err);
      // rfind with position 0 tests whether the text starts with the prefix.
      EXPECT_EQ(lines[0].text.rfind("[IPC] Parse SendOskvarVmConfig json failed: ", 0), 0u)
          << lines[0].text;
      EXPECT_NE(lines[0].text.find(c.named), std::string::npos) << lines[0].text;
    }
  };

  refuse_all();
  EXPECT_EQ(holder_.GetVm(), nullptr);
  EXPECT_TRUE(holder_.GetPeripherals().empty());
  EXPECT_TRUE(sim_.CallNames().empty());

  ASSERT_EQ(HandleSendOskvarVmConfig(ValidConfig()), 0);
  const auto vm = holder_.GetVm();
  const auto peripherals = holder_.GetPeripherals();
  // Making the VM called the library, and those calls must not count against the refusals.
  sim_.ClearJournal();
  refuse_all();
  EXPECT_EQ(holder_.GetVm(), vm);
  EXPECT_EQ(holder_.GetPeripherals(), peripherals);
  EXPECT_TRUE(sim_.CallNames().empty());
}

TEST_F(JobsTest, SecondDocumentKeepsTheVmAndAppendsAnotherPeripheralSet) {
  ASSERT_EQ(HandleSendOskvarVmConfig(ValidConfig()), 0);
  EXPECT_TRUE(log_.Has(info, "[OVM] Initialized VM"));
  const auto vm = holder_.GetVm();
  ASSERT_NE(vm, nullptr);
  ASSERT_EQ(holder_.GetPeripherals().size(), 2u);

  nlohmann::json second = ValidConfig();
  second["processor_count"] = 8;
  // A document with the transfer device gets no forwarder, so this one adds a single peripheral to
  // the two already there.
  second["transfer_pci_enable"] = true;
  log_.Clear();
  EXPECT_EQ(HandleSendOskvarVmConfig(second), 0);

  EXPECT_TRUE(log_.Has(warn, "[OVM] VM already initialized"));
  EXPECT_FALSE(log_.Has(info, "[OVM] Initialized VM"));
  EXPECT_EQ(holder_.GetVm(), vm);
  std::vector<std::string> names;
  for (const auto& peripheral : holder_.GetPeripherals()) names.push_back(peripheral->GetName());
  // The first two names come from the first document and the last from the second: the new set is
  // appended and does not replace the old one.
  EXPECT_EQ(names, (std::vector<std::string>{"Dmesg", "LdtForwarder", "Dmesg"}));
  // The second document's VM settings never reach the library.
  EXPECT_EQ(sim_.CountCalls("TyvoNewHcsVmConf"), 1u);
  EXPECT_EQ(sim_.CountCalls("TyvoSetHcsVmProcessorCount"), 1u);
  EXPECT_EQ(sim_.CountCalls("TyvoNewHcsVmDmesg"), 2u);
}

// A failure of the VM itself stops the job before any peripheral is made, and the library
// configuration, if it was already made, is freed again.
TEST_F(JobsTest, FailedVmInitializeAnswersItsCodeAndKeepsTheHolderEmpty) {
  struct Case {
    const char* what;
    nlohmann::json faults;
    std::function<void(nlohmann::json&)> change;
    int32_t code;
    const char* logged;
    size_t conf_freed;  // the library configuration made before the failure
  };
  const auto unchanged = [](nlohmann::json&) {};
  // The log prints the codes as unsigned 32-bit numbers: -1 appears as 4294967295 and -10001 as
  // 4294967296 - 10001 = 4294957295. The path of 303 characters is turned down before a library
  // configuration exists, so nothing is freed there.
  const std::vector<Case> cases = {
      {"configuration refused",
       {{"exports", {{"TyvoNewHcsVmConf", {{"error", 5}}}}}},
       unchanged,
       -1,
       "[IPC] Initialize VM failed: 4294967295",
       0},
      {"disk permission refused",
       {{"exports", {{"TyvoGrantHcsVmDiskPermission", {{"error", 5}}}}}},
       unchanged,
       111305,
       "[IPC] Initialize VM failed: 111305",
       1},
      {"disk path too long", nlohmann::json::object(),
       [](nlohmann::json& d) { d["vm_data_disk"]["path"] = "C:\\" + std::string(300, 'd'); },
       -10001, "[IPC] Initialize VM failed: 4294957295", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.SetPlan(c.faults);
    sim_.ClearJournal();
    log_.Clear();
    nlohmann::json document = ValidConfig();
    c.change(document);

    EXPECT_EQ(HandleSendOskvarVmConfig(document), c.code);
    EXPECT_TRUE(log_.Has(err, c.logged));
    EXPECT_EQ(holder_.GetVm(), nullptr);
    EXPECT_TRUE(holder_.GetPeripherals().empty());
    EXPECT_EQ(sim_.CountCalls("TyvoNewHcsVmDmesg"), 0u);
    EXPECT_EQ(sim_.CountCalls("TyvoFreeHcsVmConf"), c.conf_freed);
    // The next query in the sequence finds no VM, which confirms the holder is empty from a
    // caller's side.
    EXPECT_EQ(HandleCreateOskvarVmHCSNetWork(), -1);
  }
}

// Unlike a failed VM, a failed forwarder undoes nothing: the VM and the Dmesg peripheral made
// before it stay in the holder. The answer -1 alone therefore does not tell a caller whether a VM
// exists.
TEST_F(JobsTest, FailedPeripheralSetUpAnswersItsCodeWithTheVmKept) {
  sim_.SetPlan({{"exports", {{"TyvoNewLdtForwarder", {{"error", 5}}}}}});
  EXPECT_EQ(HandleSendOskvarVmConfig(ValidConfig()), -1);
  EXPECT_TRUE(log_.Has(err, "[IPC] Initialize peripherals failed: 4294967295"));
  EXPECT_NE(holder_.GetVm(), nullptr);
  const auto peripherals = holder_.GetPeripherals();
  ASSERT_EQ(peripherals.size(), 1u);
  EXPECT_STREQ(peripherals[0]->GetName(), "Dmesg");
}

TEST_F(JobsTest, RunStartsThePeripheralsInOrderUpToTheFirstFailure) {
  struct Case {
    const char* failing;
    int32_t code;
    bool dmesg_running;
    size_t forwarder_starts;  // TyvoSetRenderRefcountCallback calls
  };
  // Dmesg starts first, so its failure leaves the forwarder untouched. The forwarder sets its
  // callback before its id and its start, so a failure in any of the three steps shows one
  // callback call.
  const std::vector<Case> cases = {
      {"TyvoStartHcsVmDmesg", 111301, false, 0},
      {"TyvoSetRenderRefcountCallback", 111358, true, 1},
      {"TyvoSetLdtForwarderId", 111315, true, 1},
      {"TyvoStartLdtForwarder", 111302, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ASSERT_NO_FATAL_FAILURE(PrepareVm());
    // Planned after PrepareVm, so the fault strikes during the run and not while the VM is being
    // made.
    sim_.SetPlan({{"exports", {{c.failing, {{"error", 5}}}}}});
    sim_.ClearJournal();
    log_.Clear();

    EXPECT_EQ(HandleRunOskvarVmHCS(), c.code);
    const auto peripherals = holder_.GetPeripherals();
    ASSERT_EQ(peripherals.size(), 2u);
    // Dmesg running means the failure came from the second peripheral.
    const std::string failed_name = c.dmesg_running ? "LdtForwarder" : "Dmesg";
    EXPECT_TRUE(log_.Has(
        err, "[IPC] Peripherals " + failed_name + " start failed " + std::to_string(c.code)));
    EXPECT_EQ(log_.Has(info, "[IPC] Peripherals Dmesg started."), c.dmesg_running);
    EXPECT_FALSE(log_.Has(info, "[IPC] Peripherals LdtForwarder started."));
    EXPECT_EQ(peripherals[0]->IsRunning(), c.dmesg_running);
    EXPECT_FALSE(peripherals[1]->IsRunning());
    EXPECT_EQ(sim_.CountCalls("TyvoSetRenderRefcountCallback"), c.forwarder_starts);
    // A peripheral's failure does not roll the VM back; it keeps running until it is powered off.
    EXPECT_TRUE(holder_.GetVm()->IsRunning());

    // Without this clean-up the next PrepareVm would keep the old VM and append its peripherals,
    // and the size check of 2 would fail.
    sim_.ClearFaults();
    HandleStopOskvarVmHCS();
    HandlePowerOffOskvarVmHCS();
  }
}

// The VM starts before the peripherals, so when it fails neither of them is tried.
TEST_F(JobsTest, FailedVmStartStartsNoPeripheral) {
  ASSERT_NO_FATAL_FAILURE(PrepareVm());
  sim_.SetPlan({{"exports", {{"TyvoStartHcsVm", {{"error", 1122}}}}}});
  sim_.ClearJournal();

  EXPECT_EQ(HandleRunOskvarVmHCS(), 111377);
  EXPECT_TRUE(log_.Has(err, "[IPC] VM start failed 111377"));
  EXPECT_EQ(sim_.CountCalls("TyvoStartHcsVmDmesg"), 0u);
  EXPECT_EQ(sim_.CountCalls("TyvoSetRenderRefcountCallback"), 0u);
}

// An empty holder is no error for this query, whereas powering off without a VM answers -1.
TEST_F(JobsTest, StopWithoutPeripheralsWarnsAndAnswersOk) {
  EXPECT_EQ(HandleStopOskvarVmHCS(), 0);
  EXPECT_TRUE(log_.Has(warn, "[IPC] Peripherals is empty"));
  EXPECT_TRUE(sim_.CallNames().empty());
}

TEST_F(JobsTest, StopDropsEveryPeripheralEvenWhenOneFailsAndLeavesTheVm) {
  ASSERT_NO_FATAL_FAILURE(StartVm());
  const auto vm = holder_.GetVm();
  // A copy of the list, so the peripherals can still be asked about their state after the holder
  // has dropped them.
  const auto peripherals = holder_.GetPeripherals();
  sim_.SetPlan({{"exports", {{"TyvoStopHcsVmDmesg", {{"error", 5}}}}}});
  sim_.ClearJournal();

  // The error of the Dmesg stop is not passed on: it is freed all the same, the forwarder's turn
  // follows, and the answer is 0.
  EXPECT_EQ(HandleStopOskvarVmHCS(), 0);

  EXPECT_TRUE(holder_.GetPeripherals().empty());
  EXPECT_TRUE(InOrder(sim_.CallNames(), {"TyvoStopHcsVmDmesg", "TyvoFreeHcsVmDmesg",
                                         "TyvoStopLdtForwarder", "TyvoFreeLdtForwarder"}));
  for (const auto& peripheral : peripherals) EXPECT_FALSE(peripheral->IsValid());
  EXPECT_EQ(holder_.GetVm(), vm);
  EXPECT_TRUE(vm->IsRunning());
  EXPECT_EQ(sim_.CountCalls("TyvoStopHcsVm"), 0u);
  EXPECT_EQ(sim_.CountCalls("TyvoFreeHcsVm"), 0u);
}

// The answer reflects how the shutdown went, but the holder loses the VM in each case, so a caller
// cannot power off the same VM again.
TEST_F(JobsTest, PowerOffDisposesOfTheVmWhateverItsShutdownAnswers) {
  struct Case {
    const char* what;
    nlohmann::json faults;
    int32_t code;
  };
  // In the last case the stop by id has to fail as well before the query answers -1.
  const std::vector<Case> cases = {
      {"stopped", nlohmann::json::object(), 0},
      {"windows shutting down", {{"exports", {{"TyvoStopHcsVm", {{"error", 1122}}}}}}, 111307},
      {"stop by id failing too",
       {{"exports", {{"TyvoStopHcsVm", {{"error", 5}}}, {"TyvoStopHcsVmByGuid", {{"error", 5}}}}}},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartVm());
    const auto peripherals = holder_.GetPeripherals();
    sim_.SetPlan(c.faults);
    sim_.ClearJournal();

    EXPECT_EQ(HandlePowerOffOskvarVmHCS(), c.code);

    EXPECT_EQ(holder_.GetVm(), nullptr);
    // The VM is stopped before its configuration and handle are freed.
    EXPECT_TRUE(InOrder(sim_.CallNames(), {"TyvoStopHcsVm", "TyvoFreeHcsVmConf", "TyvoFreeHcsVm"}));
    // The peripherals are the stop query's business.
    EXPECT_EQ(holder_.GetPeripherals(), peripherals);
    EXPECT_TRUE(peripherals[0]->IsRunning());
    EXPECT_EQ(sim_.CountCalls("TyvoStopHcsVmDmesg"), 0u);

    sim_.ClearFaults();
    // The peripherals survive the power-off, so they are removed here; otherwise the next StartVm
    // would add its own to them.
    HandleStopOskvarVmHCS();
  }
}

TEST_F(JobsTest, PowerButtonIsPressedWithOrWithoutAVm) {
  // No VM runs in the library: it answers an error, and so does the query.
  EXPECT_EQ(HandlePressPowerButtonHCS(), -1);
  EXPECT_TRUE(log_.Has(info, "[IPC] PressPowerButton: calling TyvoPressPowerButton"));
  // The library chooses the error number here, so the text is matched up to it. Further down the
  // plan fixes the number at 1122 and the whole line is compared.
  EXPECT_EQ(log_.CountContaining("[IPC] PressPowerButton: TyvoPressPowerButton failed, error="),
            1u);
  EXPECT_EQ(sim_.CountCalls("TyvoPressPowerButton"), 1u);

  sim_.SetPlan({{"settings", {{"ignore_power_button", true}}}});
  ASSERT_NO_FATAL_FAILURE(StartVm());
  log_.Clear();
  EXPECT_EQ(HandlePressPowerButtonHCS(), 0);
  EXPECT_EQ(log_.CountContaining("TyvoPressPowerButton failed"), 0u);

  sim_.SetPlan({{"settings", {{"ignore_power_button", true}}},
                {"exports", {{"TyvoPressPowerButton", {{"error", 1122}}}}}});
  // The library's error number goes to the log alone; the query answers a plain -1.
  EXPECT_EQ(HandlePressPowerButtonHCS(), -1);
  EXPECT_TRUE(log_.Has(err, "[IPC] PressPowerButton: TyvoPressPowerButton failed, error=1122"));
}

TEST_F(JobsTest, WhileWindowsShutsDownOnlyTheStoppingQueriesStandAside) {
  g_system_shutting_down = true;
  // Configuration, network, runtime worker and run do not look at the flag.
  ASSERT_NO_FATAL_FAILURE(StartVm());
  EXPECT_TRUE(InOrder(sim_.CallNames(),
                      {"TyvoNewHcsVmConf", "TyvoNewHcsVmNetWork", "TyvoNewHcsVm", "TyvoStartHcsVm",
                       "TyvoStartHcsVmDmesg", "TyvoStartLdtForwarder"}));
  const auto vm = holder_.GetVm();
  const auto peripherals = holder_.GetPeripherals();
  // Cleared after the start, so the checks below see just what the three stopping queries do.
  sim_.ClearJournal();
  log_.Clear();

  // Skipping counts as success: each query answers 0 though nothing was done, and only the log
  // line tells the difference.
  EXPECT_EQ(HandlePressPowerButtonHCS(), 0);
  EXPECT_EQ(HandleStopOskvarVmHCS(), 0);
  EXPECT_EQ(HandlePowerOffOskvarVmHCS(), 0);

  // The whole log is compared, so any further line, such as an error from a half-done stop, fails
  // the test.
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{
                              "[IPC] PressPowerButton skipped: system shutting down",
                              "[IPC] StopOskvarVm skipped: system shutting down",
                              "[IPC] PowerOff skipped: system shutting down",
                          }));
  EXPECT_TRUE(sim_.CallNames().empty());
  // The VM is left running on purpose. TearDown resets the flag before it calls the stop and
  // power-off jobs, so they do their work then.
  EXPECT_EQ(holder_.GetVm(), vm);
  EXPECT_TRUE(vm->IsRunning());
  EXPECT_EQ(holder_.GetPeripherals(), peripherals);
  for (const auto& peripheral : peripherals) EXPECT_TRUE(peripheral->IsRunning());
}

}  // namespace
}  // namespace ipc_test
