/*
 * Takes a VM object through start, stop and disposal against a simulated library and compares the
 * library calls, log texts and reported events with exact lists. Tests first bring the object to
 * the worker-created status, then mostly reset the simulator so that only the step under test is
 * on record. Handles are read from the recorded calls before that reset, because they stay usable
 * after it while the record is gone. Faults are keyed by library function name. The last test uses
 * two threads and judges the race afterwards from the recorded order of calls.
 */
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tyvo_vm_fixture.h"
#include "vm/result_codes.h"
#include "vm/vm_holder.h"
#include "vm/vm_worker_lookup.h"

namespace vm_test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
using Params = std::map<std::string, std::string>;
using TyvoVmRunTest = TyvoVmTest;

// Walks one object from start to stop, so the call list grows across the sections: the log is
// cleared before the shutdown, but the simulator is not.
TEST_F(TyvoVmRunTest, RunsOnceAndStops) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  const json handle = Sim().Calls("TyvoNewHcsVm")[0]["out"]["vm"];
  Sim().Reset();
  Logs().Clear();

  ASSERT_EQ(vm.RunHcsVM(), ovm::kResultOk);
  EXPECT_TRUE(vm.IsRunning());
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kRunning);
  EXPECT_EQ(Calls(), Strings{"TyvoStartHcsVm"});
  EXPECT_EQ(Sim().Calls()[0]["args"]["vm"], handle);
  EXPECT_EQ(Logs().Texts(), (Strings{"[API] [Start StartHcsVm]", "[API] [StartHcsVm] 0"}));
  EXPECT_EQ(ovm::ListVmwpProcesses().size(), 1u);
  EXPECT_TRUE(ReportSpool::Instance().Events("mirror_net_start").empty());

  // Running now, so not in status 1 any more.
  EXPECT_EQ(vm.RunHcsVM(), ovm::kResultFailed);
  // A running VM accepts the network step as a no-op: success and a warning, with no new library
  // call, as the unchanged list below shows.
  EXPECT_EQ(vm.CreateVMNetWork(), ovm::kResultOk);
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::TyvoVm::CreateVMNetWork when running"));
  EXPECT_EQ(Calls(), Strings{"TyvoStartHcsVm"});

  Logs().Clear();
  ASSERT_EQ(vm.Shutdown(), ovm::kResultOk);
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kStopped);
  EXPECT_EQ(Calls(), (Strings{"TyvoStartHcsVm", "TyvoStopHcsVm"}));
  EXPECT_EQ(Logs().Texts(), Strings{"[API] [StopHcsVm] 0"});
  EXPECT_TRUE(ovm::ListVmwpProcesses().empty());

  // Stopped for good: no second run.
  EXPECT_EQ(vm.Shutdown(), ovm::kResultOk);
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::TyvoVm::Shutdown when stopped"));
  // Stopping ends in kStopped, not in the worker-created status that a start needs, so the refusal
  // comes before the library and the start count stays at 1.
  EXPECT_EQ(vm.RunHcsVM(), ovm::kResultFailed);
  EXPECT_TRUE(Logs().Has(spdlog::level::err, "ovm::TyvoVm::RunHcsVM runtimeworker not create"));
  EXPECT_EQ(Sim().Calls("TyvoStartHcsVm").size(), 1u);
}

struct StartCase {
  int32_t error;
  int32_t expected;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << "error " << c.error; }

class TyvoVmStartErrorTest : public TyvoVmTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(TyvoVmStartErrorTest, FailedStartLeavesTheWorkerReady) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  Sim().SetFaults({{"TyvoStartHcsVm", {{"error", GetParam().error}}}});
  EXPECT_EQ(vm.RunHcsVM(), GetParam().expected);
  EXPECT_FALSE(vm.IsRunning());
  // A failed start keeps the status that a start requires instead of moving on to running or
  // stopped.
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kRuntimeWorkerCreated);
  // The error is logged as an unsigned 32-bit number: -1 appears as 4294967295, while 5 stays 5.
  EXPECT_EQ(ApiLines().back(),
            "[API] [StartHcsVm] " + std::to_string(static_cast<uint32_t>(GetParam().error)));
}

INSTANTIATE_TEST_SUITE_P(Errors, TyvoVmStartErrorTest,
                         ::testing::Values(StartCase{1122, 111377}, StartCase{5, 111303},
                                           StartCase{1100, 111318}, StartCase{-1, 111303}));

struct MirroredCase {
  int32_t network_error;  // of the default network, which falls back on mirrored
  json mirrored_fault;    // rule for TyvoAddMirroredNetwork, null for none
  int32_t expected;
  const char* reported;  // "mirror_network_error_code"
};

void PrintTo(const MirroredCase& c, std::ostream* os) {
  *os << "network " << c.network_error << " mirrored " << c.mirrored_fault.dump();
}

class TyvoVmMirroredTest : public TyvoVmTest, public ::testing::WithParamInterface<MirroredCase> {};

TEST_P(TyvoVmMirroredTest, MirroredNetworkAfterTheStart) {
  const MirroredCase& c = GetParam();
  config_.mirrored_network_enable = true;
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  // The default network has to fail with 3016 or 3017 here. If it succeeded, the object would drop
  // mirrored networking and the later start would attach nothing.
  Sim().SetFaults({{"TyvoNewHcsVmNetWork", {{"error", c.network_error}}}});
  ASSERT_EQ(vm.CreateVMNetWork(), ovm::kResultOk);
  ASSERT_EQ(vm.CreateVMRuntimeWorker(), ovm::kResultOk);
  const json conf = Sim().Calls("TyvoNewHcsVmConf")[0]["out"]["conf"];
  const json handle = Sim().Calls("TyvoNewHcsVm")[0]["out"]["vm"];
  Sim().Reset();
  Logs().Clear();
  if (!c.mirrored_fault.is_null()) Sim().SetFaults({{"TyvoAddMirroredNetwork", c.mirrored_fault}});

  EXPECT_EQ(vm.RunHcsVM(), c.expected);
  const bool attached = c.expected == ovm::kResultOk;
  EXPECT_EQ(vm.IsRunning(), attached);
  // A failed attach goes back to the worker-created status although the VM was stopped through the
  // library, unlike an ordinary Shutdown, which ends in kStopped.
  EXPECT_EQ(vm.GetStatus(),
            attached ? ovm::VmStatus::kRunning : ovm::VmStatus::kRuntimeWorkerCreated);
  Strings calls{"TyvoStartHcsVm", "TyvoAddMirroredNetwork"};
  Strings lines{"[API] [Start StartHcsVm]", "[API] [StartHcsVm] 0",
                "[API] [Start TyvoAddMirroredNetwork]",
                std::string("[API] [TyvoAddMirroredNetwork] ") + c.reported};
  if (!attached) {
    // A VM that did not get its network is stopped again, not left running.
    calls.push_back("TyvoStopHcsVm");
    lines.push_back("[API] [StopHcsVm] 0");
  }
  EXPECT_EQ(Calls(), calls);
  EXPECT_EQ(Sim().Calls("TyvoAddMirroredNetwork")[0]["args"],
            json({{"conf", conf}, {"vm", handle}}));
  EXPECT_EQ(Logs().Texts(), lines);
  // One event goes out whether the attach worked or not, carrying the library error as unsigned
  // text.
  EXPECT_EQ(ReportSpool::Instance().Events("mirror_net_start"),
            (std::vector<Params>{
                {{"start_mirror_network", "ture"}, {"mirror_network_error_code", c.reported}}}));
}

// An attach error with a code of its own decides the result: 1122 gives 111377 and 3027 gives
// 111390. Otherwise the earlier network error decides: an attach error of 5 gives 111384 after
// 3016 but 111385 after 3017.
INSTANTIATE_TEST_SUITE_P(Outcomes, TyvoVmMirroredTest,
                         ::testing::Values(MirroredCase{3016, nullptr, ovm::kResultOk, "0"},
                                           MirroredCase{3017, {{"error", 5}}, 111385, "5"},
                                           MirroredCase{3016, {{"error", 5}}, 111384, "5"},
                                           MirroredCase{3017, {{"error", 3027}}, 111390, "3027"},
                                           MirroredCase{3017, {{"error", 1122}}, 111377, "1122"},
                                           MirroredCase{
                                               3016, {{"error", -1}}, 111384, "4294967295"}));

struct StopCase {
  json faults;
  int32_t expected;
  // Library calls in their order, which also shows whether the stop by id was tried.
  Strings calls;
  bool still_running;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.faults.dump(); }

class TyvoVmStopTest : public TyvoVmTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TyvoVmStopTest, StopFallsBackOnTheVmIdOnce) {
  const StopCase& c = GetParam();
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  ASSERT_EQ(vm.RunHcsVM(), ovm::kResultOk);
  Sim().Reset();
  Sim().SetFaults(c.faults);
  EXPECT_EQ(vm.Shutdown(), c.expected);
  EXPECT_EQ(Calls(), c.calls);
  EXPECT_EQ(vm.IsRunning(), c.still_running);
  EXPECT_EQ(vm.GetStatus(), c.still_running ? ovm::VmStatus::kRunning : ovm::VmStatus::kStopped);
  // The loop body runs zero times in the row that expects no stop by id.
  for (const json& call : Sim().Calls("TyvoStopHcsVmByGuid")) {
    EXPECT_EQ(call["args"]["vm_id"], "579FE840-5C10-4692-BA6E-4EC6861050D6");
  }
}

// Error 1122 ends the attempt at once with 111307. After error 5 the call by id decides: success
// gives 0, 1122 gives 111307 and 1168 gives -1. The failing rows leave the VM running, so its
// status must not move to stopped.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TyvoVmStopTest,
    ::testing::Values(
        StopCase{{{"TyvoStopHcsVm", {{"error", 1122}}}}, 111307, {"TyvoStopHcsVm"}, true},
        StopCase{{{"TyvoStopHcsVm", {{"error", 5}}}},
                 0,
                 {"TyvoStopHcsVm", "TyvoStopHcsVmByGuid"},
                 false},
        StopCase{{{"TyvoStopHcsVm", {{"error", 5}}}, {"TyvoStopHcsVmByGuid", {{"error", 1122}}}},
                 111307,
                 {"TyvoStopHcsVm", "TyvoStopHcsVmByGuid"},
                 true},
        StopCase{{{"TyvoStopHcsVm", {{"error", 5}}}, {"TyvoStopHcsVmByGuid", {{"error", 1168}}}},
                 -1,
                 {"TyvoStopHcsVm", "TyvoStopHcsVmByGuid"},
                 true}));

TEST_F(TyvoVmRunTest, DisposingARunningVmFreesBothHandlesAndKeepsItRunning) {
  {
    // A local object in its own scope, so that the destructor runs inside the test and its log
    // line can be checked after the brace.
    ovm::TyvoVm vm(config_);
    ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
    ASSERT_EQ(vm.RunHcsVM(), ovm::kResultOk);
    Sim().Reset();
    Logs().Clear();
    vm.Dispose();
    EXPECT_EQ(Calls(), (Strings{"TyvoFreeHcsVmConf", "TyvoFreeHcsVm"}));
    EXPECT_EQ(Logs().Texts(), Strings{"[VM] Dispose vm in status 3"});
    // Dispose releases handles but stops nothing: the running state stays and only validity is
    // lost. Shutdown therefore has to test validity first, or it would pass a freed handle to the
    // library.
    EXPECT_TRUE(vm.IsRunning());
    EXPECT_FALSE(vm.IsValid());
    // The session end would now shut it down: refused, no freed handle used.
    EXPECT_EQ(vm.Shutdown(), ovm::kResultFailed);
    EXPECT_EQ(Calls(), (Strings{"TyvoFreeHcsVmConf", "TyvoFreeHcsVm"}));
    Logs().Clear();
  }
  EXPECT_EQ(Logs().Texts(), Strings{"ovm::TyvoVm::~TyvoVm when running"});
}

// At the end of the Windows session the window thread asks IsRunning and
// calls Shutdown while main-loop jobs run and dispose of VMs. No library call
// may ever reach a handle that was freed, nor overlap its release.
TEST_F(TyvoVmRunTest, SessionEndCallsRaceMainLoopJobsSafely) {
  // The delays stretch each call so that the two threads are likely to meet inside one: a stop
  // lasting 30 ms is easily hit by a Dispose from the other thread.
  Sim().SetFaults({{"TyvoStopHcsVm", {{"delay_ms", 30}}},
                   {"TyvoFreeHcsVm", {{"delay_ms", 20}}},
                   {"TyvoStartHcsVm", {{"delay_ms", 10}}}});
  ovm::VmHolder holder;
  std::atomic<bool> done{false};
  std::mutex results_mutex;
  std::vector<int32_t> shutdown_results;  // guarded by results_mutex
  std::thread window([&] {
    while (!done) {
      const auto vm = holder.GetVm();
      if (vm && vm->IsRunning()) {
        // The VM can be stopped or disposed of between the IsRunning check and this call. Shutdown
        // then gives kResultOk for a stopped VM or kResultFailed for a disposed one, so both
        // results are accepted at the end.
        const int32_t result = vm->Shutdown();
        std::lock_guard lock(results_mutex);
        shutdown_results.push_back(result);
      }
      Sleep(1);
    }
  });
  // Three waits (0, 25 and 50 ms) and two endings make six combinations. Rounds 0 to 5 cover each
  // of them once, and the rest repeat some.
  constexpr int kRounds = 9;
  for (int round = 0; round < kRounds; ++round) {
    auto vm = std::make_shared<ovm::TyvoVm>(config_);
    holder.SetVm(vm);
    const int32_t prepared = PrepareRuntimeWorker(*vm);
    EXPECT_EQ(prepared, ovm::kResultOk);
    // Leaves the loop instead of using ASSERT, which would return with the thread still joinable,
    // and destroying such a std::thread terminates the process.
    if (prepared != ovm::kResultOk) break;
    const int32_t run = vm->RunHcsVM();
    EXPECT_TRUE(run == ovm::kResultOk || run == ovm::kResultFailed) << run;
    // Give the window thread none, some or plenty of time; every other power
    // off has its Shutdown, the others dispose of the VM straight away.
    Sleep(static_cast<DWORD>((round % 3) * 25));
    if (round % 2 == 0) vm->Shutdown();
    // The holder still hands out this VM until ResetVm, so the window thread may call into an
    // object that is already disposed of.
    vm->Dispose();
    holder.ResetVm();
  }
  done = true;
  window.join();

  std::set<std::string> freed;
  std::map<std::string, int> stops;
  for (const json& call : Sim().Calls()) {
    EXPECT_NE(call["result"], kTyvoErrorInvalidHandle) << call.dump();
    const json& args = call["args"];
    if (!args.contains("vm") || !args["vm"].is_string()) continue;
    const std::string handle = args["vm"];
    // Checked before the insert below, so the first release passes while a second release or a
    // later use of the same handle fails.
    EXPECT_FALSE(freed.count(handle)) << "used after its release: " << call.dump();
    if (call["call"] == "TyvoFreeHcsVm") freed.insert(handle);
    if (call["call"] == "TyvoStopHcsVm" && call["result"] == 0) ++stops[handle];
  }
  EXPECT_EQ(freed.size(), static_cast<size_t>(kRounds));
  // Never both threads stopping one VM; at least the VMs the jobs shut down.
  for (const auto& [handle, count] : stops) EXPECT_EQ(count, 1) << handle;
  // Rounds 0, 2, 4, 6 and 8 call Shutdown, which makes (9 + 1) / 2 = 5 VMs, whichever thread's
  // stop came first.
  EXPECT_GE(stops.size(), static_cast<size_t>((kRounds + 1) / 2));
  std::lock_guard lock(results_mutex);
  for (int32_t result : shutdown_results) {
    EXPECT_TRUE(result == ovm::kResultOk || result == ovm::kResultFailed) << result;
  }
  // Proves that the window thread found a running VM at least once. Otherwise the test could pass
  // without any race.
  EXPECT_FALSE(shutdown_results.empty());
  EXPECT_TRUE(ovm::ListVmwpProcesses().empty());
}

}  // namespace
}  // namespace vm_test
