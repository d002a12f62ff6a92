/*
 * Checks which steps a VM object accepts in each status and which result codes library errors turn
 * into. The working order is Initialize, CreateVMNetWork, CreateVMRuntimeWorker, then RunHcsVM,
 * with the status moving on only when a step succeeds. A step refused by the object itself returns
 * kResultFailed, logs a line and makes no library call, whereas an error from the library is
 * mapped to a code of its own. Validity is kept apart from the status: Dispose ends the first and
 * leaves the second unchanged.
 */
#include <memory>
#include <string>
#include <vector>

#include "tyvo_vm_fixture.h"
#include "vm/map_tyvo_error.h"
#include "vm/result_codes.h"

namespace vm_test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
using TyvoVmStateTest = TyvoVmTest;

TEST_F(TyvoVmStateTest, EveryOperationRefusesAnObjectNotInitialized) {
  ovm::TyvoVm& vm = MakeVm();
  EXPECT_EQ(vm.CreateVMNetWork(), ovm::kResultFailed);
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), ovm::kResultFailed);
  EXPECT_EQ(vm.RunHcsVM(), ovm::kResultFailed);
  // Before Initialize even Shutdown is an error. Once the object is valid, the same call with
  // nothing running succeeds with a warning.
  EXPECT_EQ(vm.Shutdown(), ovm::kResultFailed);
  EXPECT_TRUE(Calls().empty());
  const auto lines = Logs().Lines();
  // Stops the test here if a line is missing, since the indexing below would otherwise run past
  // the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "ovm::TyvoVm::CreateVMNetWork when invalid.");
  EXPECT_EQ(lines[1].text, "ovm::TyvoVm::CreateVMRuntimeWorker when invalid.");
  EXPECT_EQ(lines[2].text, "ovm::TyvoVm::RunHcsVM when invalid.");
  EXPECT_EQ(lines[3].text, "ovm::TyvoVm::Shutdown when invalid.");
  for (const LogLine& line : lines) EXPECT_EQ(line.level, spdlog::level::err);
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kNew);
}

TEST_F(TyvoVmStateTest, StepsOutOfOrderAreRefusedWithoutLibraryCalls) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  // Initialize makes library calls and log lines of its own, which would spoil the check for an
  // empty call list.
  Sim().Reset();
  Logs().Clear();
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), ovm::kResultFailed);
  EXPECT_EQ(vm.RunHcsVM(), ovm::kResultFailed);
  // Nothing runs, so the wanted state is already reached: the result is success and the library is
  // not asked to stop anything.
  EXPECT_EQ(vm.Shutdown(), ovm::kResultOk);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(
      Logs().Has(spdlog::level::err, "ovm::TyvoVm::CreateVMRuntimeWorker network not create"));
  EXPECT_TRUE(Logs().Has(spdlog::level::err, "ovm::TyvoVm::RunHcsVM runtimeworker not create"));
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::TyvoVm::Shutdown when stopped"));
}

// Mirrored networking is only a fallback for a default network that fails. The first success
// clears the request, and the second call shows this through an error that would otherwise trigger
// the fallback.
TEST_F(TyvoVmStateTest, DefaultNetworkDropsMirroredNetworking) {
  config_.mirrored_network_enable = true;
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  Sim().Reset();
  Logs().Clear();
  // The later call can reach the library again because kNetworkCreated does not block a repeated
  // network step.
  EXPECT_EQ(vm.CreateVMNetWork(), ovm::kResultOk);
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kNetworkCreated);
  EXPECT_EQ(Calls(), Strings{"TyvoNewHcsVmNetWork"});
  EXPECT_EQ(Logs().Texts(),
            (Strings{"[API] [Start CreateVMNetWork]", "[API] [CreateVMNetWork] 0"}));
  // Dropped: a second default network failing with 3016 does not fall back.
  Sim().SetFaults({{"TyvoNewHcsVmNetWork", {{"error", 3016}}}});
  EXPECT_EQ(vm.CreateVMNetWork(), 111384);
  EXPECT_TRUE(Sim().Calls("TyvoSetHcsVmNetworkMode").empty());
}

// One outcome of CreateVMNetWork: the mirrored setting and the injected faults go in, and the
// result code, the resulting status and the traces of the fallback come out.
struct NetworkCase {
  bool mirrored;
  json faults;
  int32_t expected;
  bool mode_set;  // TyvoSetHcsVmNetworkMode called with 2
  ovm::VmStatus status;
  const char* error_line;  // logged at error level, or null
};

void PrintTo(const NetworkCase& c, std::ostream* os) {
  *os << (c.mirrored ? "mirrored " : "") << c.faults.dump();
}

class TyvoVmNetworkTest : public TyvoVmTest, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(TyvoVmNetworkTest, LibraryErrorsOfTheNetwork) {
  const NetworkCase& c = GetParam();
  config_.mirrored_network_enable = c.mirrored;
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  Sim().Reset();
  Logs().Clear();
  Sim().SetFaults(c.faults);
  EXPECT_EQ(vm.CreateVMNetWork(), c.expected);
  EXPECT_EQ(vm.GetStatus(), c.status);
  const auto modes = Sim().Calls("TyvoSetHcsVmNetworkMode");
  // The exact count shows that the fallback ran when expected and not otherwise, and it guards the
  // access to the first element below.
  ASSERT_EQ(modes.size(), c.mode_set ? 1u : 0u);
  if (c.mode_set) {
    EXPECT_EQ(modes[0]["args"]["mode"], 2);
    // The mode call is the last library step of the fallback, so its line must end the API log,
    // with the result the library really returned: 0 or the injected 87.
    EXPECT_EQ(ApiLines().back(),
              "[API] [TyvoSetHcsVmNetworkMode] " + std::to_string(modes[0]["result"].get<int>()));
  }
  if (c.error_line) {
    EXPECT_TRUE(Logs().Has(spdlog::level::err, c.error_line));
  }
}

// The fallback needs both the mirrored setting and error 3016 or 3017. With the setting on, 3016
// gives 0, and with it off, 111384. Error 3015 gives 111383 even with the setting on. If setting
// the mode fails with 87 after 3017, the result is 111385, which belongs to the network error and
// not to 87. Failed rows stay at kNew.
INSTANTIATE_TEST_SUITE_P(Errors, TyvoVmNetworkTest,
                         ::testing::Values(NetworkCase{true,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 1122}}}},
                                                       111375,
                                                       false,
                                                       ovm::VmStatus::kNew,
                                                       nullptr},
                                           NetworkCase{true,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 3016}}}},
                                                       0,
                                                       true,
                                                       ovm::VmStatus::kNetworkCreated,
                                                       nullptr},
                                           NetworkCase{true,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 3017}}}},
                                                       0,
                                                       true,
                                                       ovm::VmStatus::kNetworkCreated,
                                                       nullptr},
                                           NetworkCase{false,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 3016}}}},
                                                       111384,
                                                       false,
                                                       ovm::VmStatus::kNew,
                                                       nullptr},
                                           NetworkCase{
                                               true,
                                               {{"TyvoNewHcsVmNetWork", {{"error", 3017}}},
                                                {"TyvoSetHcsVmNetworkMode", {{"error", 87}}}},
                                               111385,
                                               true,
                                               ovm::VmStatus::kNew,
                                               "TyvoSetHcsVmNetworkMode failed"},
                                           NetworkCase{true,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 3015}}}},
                                                       111383,
                                                       false,
                                                       ovm::VmStatus::kNew,
                                                       nullptr},
                                           NetworkCase{false,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 1100}}}},
                                                       111318,
                                                       false,
                                                       ovm::VmStatus::kNew,
                                                       nullptr},
                                           NetworkCase{false,
                                                       {{"TyvoNewHcsVmNetWork", {{"error", 5}}}},
                                                       111303,
                                                       false,
                                                       ovm::VmStatus::kNew,
                                                       nullptr}));

TEST_F(TyvoVmStateTest, RuntimeWorkerOnceAfterTheNetwork) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  ASSERT_EQ(vm.CreateVMNetWork(), ovm::kResultOk);
  // Read before the reset, which clears the record, to prove later that the worker is built from
  // this same configuration.
  const json conf = Sim().Calls("TyvoNewHcsVmConf")[0]["out"]["conf"];
  Sim().Reset();
  Logs().Clear();

  // Each rule holds for one numbered call: the first fails with 1122, the second with 1610, and
  // the third has no rule and succeeds.
  Sim().SetFaults({{"TyvoNewHcsVm", json::array({{{"on_call", 1}, {"error", 1122}},
                                                 {{"on_call", 2}, {"error", 1610}}})}});
  // The code depends on the step as well as the error: 1122 gives 111376 here, but 111375 from the
  // network step.
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), 111376);
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), 111303);
  // Failed attempts leave the status alone, which is what lets the third call go ahead without
  // another network step.
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kNetworkCreated);
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), ovm::kResultOk);
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kRuntimeWorkerCreated);
  const auto made = Sim().Calls("TyvoNewHcsVm");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[2]["args"]["conf"], conf);
  EXPECT_EQ(Logs().StartingWith("[API] [Start NewHcsVm]").size(), 3u);
  EXPECT_EQ(ApiLines().back(), "[API] [NewHcsVm] 0");

  // Status 1 now: a second worker would need the network step first, and
  // the library refuses a network for a configuration already in use.
  EXPECT_EQ(vm.CreateVMRuntimeWorker(), ovm::kResultFailed);
  EXPECT_TRUE(
      Logs().Has(spdlog::level::err, "ovm::TyvoVm::CreateVMRuntimeWorker network not create"));
  // Unlike the refusal above, this call does reach the library, so the expected value is the
  // mapped library error and not kResultFailed.
  EXPECT_EQ(vm.CreateVMNetWork(), ovm::MapTyvoError(kTyvoErrorInvalidState));
  // The failed network step must not pull the status back, or the existing worker could no longer
  // be started.
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kRuntimeWorkerCreated);
  EXPECT_EQ(Sim().Calls("TyvoNewHcsVm").size(), 3u);
}

TEST_F(TyvoVmStateTest, DisposeFreesEachHandleOnce) {
  ovm::TyvoVm& vm = MakeVm();
  // Disposing an object that holds no handles still logs its status but has nothing to release. It
  // also does not spoil the object, which is prepared normally below.
  vm.Dispose();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Logs().Texts(), Strings{"[VM] Dispose vm in status 0"});

  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  const json conf = Sim().Calls("TyvoNewHcsVmConf")[0]["out"]["conf"];
  const json handle = Sim().Calls("TyvoNewHcsVm")[0]["out"]["vm"];
  Sim().Reset();
  Logs().Clear();
  vm.Dispose();
  EXPECT_FALSE(vm.IsValid());
  // The status stays as it was, so a start would still look allowed by status alone. The refusal
  // of RunHcsVM further down therefore rests on validity.
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kRuntimeWorkerCreated);
  // The configuration is released before the VM, and the two argument checks below tie each
  // release to the handle it was created with.
  EXPECT_EQ(Calls(), (Strings{"TyvoFreeHcsVmConf", "TyvoFreeHcsVm"}));
  EXPECT_EQ(Sim().Calls()[0]["args"]["conf"], conf);
  EXPECT_EQ(Sim().Calls()[1]["args"]["vm"], handle);
  for (const json& call : Sim().Calls()) EXPECT_EQ(call["result"], 0);
  EXPECT_EQ(Logs().Texts(), Strings{"[VM] Dispose vm in status 1"});

  Sim().Reset();
  // The second call finds no handle left to release. Repeating the releases would pass freed
  // handles to the library.
  vm.Dispose();
  EXPECT_TRUE(Calls().empty());
  // Disposed: nothing may reach the freed handles.
  EXPECT_EQ(vm.RunHcsVM(), ovm::kResultFailed);
  EXPECT_EQ(vm.Shutdown(), ovm::kResultFailed);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TyvoVmStateTest, DestroyingAValidObjectWarns) {
  {
    // The inner scope ends the object's life before the log is checked.
    ovm::TyvoVm vm(config_);
    ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
    // Drops what Initialize logged, so the destructor's warning must be the only line.
    Logs().Clear();
  }
  EXPECT_EQ(Logs().Texts(), Strings{"ovm::TyvoVm::~TyvoVm when valid"});
  EXPECT_EQ(Logs().Lines()[0].level, spdlog::level::warn);
  // The destructor releases no library handle.
  EXPECT_TRUE(Sim().Calls("TyvoFreeHcsVmConf").empty());
}

}  // namespace
}  // namespace vm_test
