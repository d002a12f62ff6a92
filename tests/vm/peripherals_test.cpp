/*
 * Tests the kernel log capture and the LDT forwarder against a simulated library that records each
 * call and can be told to fail chosen ones. Tests typically inject faults, run
 * InitializePeripherals or a single peripheral, then compare the recorded calls, the log lines and
 * the object's state. The simulator and the log outlive a single step, so tests reset them between
 * phases to see only what the next step causes. Peripherals are disposed explicitly at the end of
 * most tests, since destruction does not do it for them.
 */
#include <memory>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "tyvo_vm_fixture.h"
#include "vm/dmesg.h"
#include "vm/initialize_peripherals.h"
#include "vm/ldt_forwarder.h"
#include "vm/result_codes.h"

namespace vm_test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The library calls of one successful Dmesg set-up. Comparisons are by whole vector, so the order
// counts too.
const Strings kDmesgCalls = {"TyvoNewHcsVmDmesg", "TyvoSetHcsVmDmesgPipename",
                             "TyvoSetHcsVmDmesgFilename", "TyvoSetHcsVmDmesgFileMaxSize",
                             "TyvoSetHcsVmDmesgFileMaxCount"};

class PeripheralsTest : public TyvoVmTest {
 protected:
  void SetUp() override {
    // The base runs first, so nothing it does to config_ can undo the path set below.
    TyvoVmTest::SetUp();
    config_.uart_file_path =
        test_support::Utf8(test_support::TempDirUntilExit(L"dmesg").File(L"kernel.log"));
  }

  // Keeps the order of the holder's list, so expectations on the result also check the order of
  // creation.
  Strings Names(const ovm::VmHolder& holder) {
    Strings names;
    for (const auto& peripheral : holder.GetPeripherals()) names.push_back(peripheral->GetName());
    return names;
  }
};

// Leaves transfer_pci_enable as the fixture has it; the tests that turn it off get a forwarder as
// well.
TEST_F(PeripheralsTest, KernelLogCaptureAloneWithTheTransferDevice) {
  ovm::VmHolder holder;
  ASSERT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultOk);
  EXPECT_EQ(Names(holder), Strings{"Dmesg"});
  EXPECT_EQ(Calls(), kDmesgCalls);
  const auto calls = Sim().Calls();
  const json handle = calls[0]["out"]["dmesg"];
  // Starts at 1 because call 0 creates the handle that each later call must pass on.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i]["args"]["dmesg"], handle);
  EXPECT_EQ(calls[1]["args"]["pipe_name"], "\\\\.\\pipe\\pivora_uart");
  EXPECT_EQ(calls[2]["args"]["file_name"], config_.uart_file_path);
  // 3 * 1024 * 1024 bytes, that is 3 MiB per file.
  EXPECT_EQ(calls[3]["args"]["bytes"], 3145728);
  EXPECT_EQ(calls[4]["args"]["count"], 30);
  EXPECT_EQ(Logs().Texts(),
            (Strings{"[API] [NewHcsVmDmesg] 0",
                     "[API] [SetHcsVmDmesgPipename] 0 \\\\.\\pipe\\pivora_uart",
                     "[API] [SetHcsVmDmesgFilename] 0 " + config_.uart_file_path,
                     "[API] [SetHcsVmDmesgFileMaxSize] 0", "[API] [SetHcsVmDmesgFileMaxCount] 0",
                     "[OVM] Initialized log"}));
  EXPECT_TRUE(holder.GetPeripherals()[0]->IsValid());
  EXPECT_FALSE(holder.GetPeripherals()[0]->IsRunning());
  // The destructor of a valid Dmesg only logs and does not release the library handle, so it is
  // disposed here.
  for (const auto& peripheral : holder.GetPeripherals()) peripheral->Dispose();
}

TEST_F(PeripheralsTest, ForwarderFollowsWithoutTheTransferDeviceAndSetsAreAppended) {
  config_.transfer_pci_enable = false;
  config_.gfxstream_enable = true;
  ovm::VmHolder holder;
  ASSERT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultOk);
  EXPECT_EQ(Names(holder), (Strings{"Dmesg", "LdtForwarder"}));
  Strings expected = kDmesgCalls;
  expected.push_back("TyvoNewLdtForwarder");
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(Logs().Texts().back(), "[OVM] Initialized ldt with gfxstream true");
  EXPECT_EQ(Logs().StartingWith("[API] [NewLdtForwarder]"), Strings{"[API] [NewLdtForwarder] 0"});

  // A second configuration appends a further set behind the first.
  Logs().Clear();
  config_.gfxstream_enable = false;
  ASSERT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultOk);
  // The count is taken before the new set is added: two from the first run, four afterwards.
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "[OVM] 2 Peripherals already exists"));
  EXPECT_EQ(Logs().Texts().back(), "[OVM] Initialized ldt with gfxstream false");
  EXPECT_EQ(Names(holder), (Strings{"Dmesg", "LdtForwarder", "Dmesg", "LdtForwarder"}));
  for (const auto& peripheral : holder.GetPeripherals()) peripheral->Dispose();
}

TEST_F(PeripheralsTest, FailedSetUpAppendsNothingOfThatPeripheral) {
  ovm::VmHolder holder;
  // The third of the five set-up calls fails with 87, so the size and count calls must not appear,
  // and the free call must follow.
  Sim().SetFaults({{"TyvoSetHcsVmDmesgFilename", {{"error", 87}}}});
  EXPECT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultFailed);
  EXPECT_TRUE(holder.GetPeripherals().empty());
  // The capture the library made is handed back.
  EXPECT_EQ(Calls(), (Strings{"TyvoNewHcsVmDmesg", "TyvoSetHcsVmDmesgPipename",
                              "TyvoSetHcsVmDmesgFilename", "TyvoFreeHcsVmDmesg"}));
  // The free call that comes after leaves no [API] line, so the failed call is still the last one
  // logged.
  EXPECT_EQ(ApiLines().back(), "[API] [SetHcsVmDmesgFilename] 87 " + config_.uart_file_path);

  Sim().Reset();
  Logs().Clear();
  config_.transfer_pci_enable = false;
  Sim().SetFaults({{"TyvoNewLdtForwarder", {{"error", 8}}}});
  // Uses the same holder, still empty after the first failure, so the single Dmesg below can only
  // come from this run.
  EXPECT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultFailed);
  // The capture made before stays in the list.
  EXPECT_EQ(Names(holder), Strings{"Dmesg"});
  EXPECT_EQ(ApiLines().back(), "[API] [NewLdtForwarder] 8");
  EXPECT_TRUE(Logs().StartingWith("[OVM] Initialized ldt").empty());
  // Without "partial" the failing call yields no handle, so there is nothing to free.
  EXPECT_TRUE(Sim().Calls("TyvoFreeLdtForwarder").empty()) << "no forwarder was made";
  for (const auto& peripheral : holder.GetPeripherals()) peripheral->Dispose();
}

// A library that makes the object and still fails the call: the host hands
// the handle back, so none is left.
TEST_F(PeripheralsTest, AHandleMadeByAFailingNewIsHandedBack) {
  // With the transfer device on, the forwarder would not be created and its failure never reached.
  config_.transfer_pci_enable = false;
  for (const char* failing : {"TyvoNewHcsVmDmesg", "TyvoNewLdtForwarder"}) {
    SCOPED_TRACE(failing);
    Sim().Reset();
    ovm::VmHolder holder;
    // "partial" makes the call deliver a handle along with its error.
    Sim().SetFaults({{failing, {{"error", 8}, {"partial", true}}}});
    EXPECT_EQ(ovm::InitializePeripherals(holder, config_), ovm::kResultFailed);
    const auto made = Sim().Calls(failing);
    ASSERT_EQ(made.size(), 1u);
    // The key is "dmesg" or "forwarder" depending on the call, so the value is taken by position.
    const std::string handle = made[0]["out"].begin().value();
    const std::string free_name = std::string(failing) == "TyvoNewHcsVmDmesg"
                                      ? "TyvoFreeHcsVmDmesg"
                                      : "TyvoFreeLdtForwarder";
    const auto freed = Sim().Calls(free_name);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0]["args"].begin().value(), handle);
    // When the forwarder fails, the capture made before it is still in the list.
    for (const auto& peripheral : holder.GetPeripherals()) peripheral->Dispose();
  }
}

// Walks one capture through its states. Before Initialize and after Dispose, a guarded call logs
// an error without reaching the library; a repeated Start or Stop succeeds with a warning and also
// makes no library call.
TEST_F(PeripheralsTest, GuardsOfStartStopAndDispose) {
  auto dmesg = std::make_shared<ovm::Dmesg>(config_);
  EXPECT_EQ(dmesg->Stop(), ovm::kResultFailed);
  EXPECT_EQ(dmesg->Start(), ovm::kResultFailed);
  dmesg->Dispose();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Logs().Texts(),
            (Strings{"ovm::Dmesg::Stop when invalid.", "ovm::Dmesg::Start when invalid.",
                     "ovm::Dmesg::Dispose when invalid."}));
  for (const LogLine& line : Logs().Lines()) EXPECT_EQ(line.level, spdlog::level::err);

  ASSERT_EQ(dmesg->Initialize(true), ovm::kResultOk);
  // Drops the set-up calls, so the list compared below holds just one start and one stop.
  Sim().Reset();
  Logs().Clear();
  EXPECT_EQ(dmesg->Start(), ovm::kResultOk);
  EXPECT_TRUE(dmesg->IsRunning());
  EXPECT_EQ(dmesg->Start(), ovm::kResultOk);
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::Dmesg::Start when running."));
  EXPECT_EQ(dmesg->Stop(), ovm::kResultOk);
  EXPECT_FALSE(dmesg->IsRunning());
  EXPECT_EQ(dmesg->Stop(), ovm::kResultOk);
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::Dmesg::Stop when stopped."));
  EXPECT_EQ(Calls(), (Strings{"TyvoStartHcsVmDmesg", "TyvoStopHcsVmDmesg"}));
  EXPECT_EQ(ApiLines(), (Strings{"[API] [StartHcsVmDmesg] 0", "[API] [StopHcsVmDmesg] 0"}));

  dmesg->Dispose();
  // The second call must stop at the validity guard, as the handle may be freed only once.
  dmesg->Dispose();
  EXPECT_EQ(Sim().Calls("TyvoFreeHcsVmDmesg").size(), 1u);
  EXPECT_TRUE(Logs().Has(spdlog::level::err, "ovm::Dmesg::Dispose when invalid."));
  EXPECT_FALSE(dmesg->IsValid());
}

TEST_F(PeripheralsTest, ForwarderStartsWithItsFlagIdAndTheVmId) {
  for (const bool gfxstream : {true, false}) {
    Sim().Reset();
    ovm::LdtForwarder forwarder;
    ASSERT_EQ(forwarder.Initialize(gfxstream), ovm::kResultOk);
    // Read before the reset below, which clears the recorded calls.
    const json handle = Sim().Calls("TyvoNewLdtForwarder")[0]["out"]["forwarder"];
    Sim().Reset();
    Logs().Clear();
    ASSERT_EQ(forwarder.Start(), ovm::kResultOk);
    EXPECT_TRUE(forwarder.IsRunning());
    const auto calls = Sim().Calls();
    ASSERT_EQ(Calls(), (Strings{"TyvoSetRenderRefcountCallback", "TyvoSetLdtForwarderId",
                                "TyvoStartLdtForwarder"}));
    // The flag given to Initialize is passed on during Start, as "enable", before the id is set
    // and the forwarder started.
    EXPECT_EQ(calls[0]["args"], json({{"forwarder", handle}, {"enable", gfxstream}}));
    EXPECT_EQ(calls[1]["args"], json({{"forwarder", handle}, {"id", 9001}}));
    EXPECT_EQ(calls[2]["args"], json({{"forwarder", handle},
                                      {"vm_id", "579FE840-5C10-4692-BA6E-4EC6861050D6"},
                                      {"vsock_port", 3000}}));
    EXPECT_EQ(ApiLines(), (Strings{"[API] [TyvoSetRenderRefcountCallback] 0",
                                   "[API] [SetLdtForwarderId] 0", "[API] [StartLdtForwarder] 0"}));
    EXPECT_EQ(forwarder.Stop(), ovm::kResultOk);
    EXPECT_EQ(ApiLines().back(), "[API] [StopLdtForwarder] 0");
    forwarder.Dispose();
    EXPECT_EQ(Sim().Calls("TyvoFreeLdtForwarder").at(0)["args"]["forwarder"], handle);
  }
}

// One failing Start: which peripheral to build, the fault plan, the result expected and the
// library calls made up to and including the failing one.
struct StartFailure {
  bool forwarder;
  json faults;
  int32_t expected;
  Strings calls;
};

// GoogleTest finds this by argument-dependent lookup and shows the fault plan for a parameter
// instead of its raw bytes.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.faults.dump(); }

class PeripheralStartFailureTest : public PeripheralsTest,
                                   public ::testing::WithParamInterface<StartFailure> {};

TEST_P(PeripheralStartFailureTest, EachStepHasItsCode) {
  const StartFailure& c = GetParam();
  std::shared_ptr<ovm::IVirtualMachinePeripheral> peripheral;
  if (c.forwarder) {
    peripheral = std::make_shared<ovm::LdtForwarder>();
  } else {
    peripheral = std::make_shared<ovm::Dmesg>(config_);
  }
  ASSERT_EQ(peripheral->Initialize(false), ovm::kResultOk);
  Sim().Reset();
  // Set only after Initialize has succeeded, so the faults can affect nothing but Start.
  Sim().SetFaults(c.faults);
  EXPECT_EQ(peripheral->Start(), c.expected);
  EXPECT_FALSE(peripheral->IsRunning());
  EXPECT_EQ(Calls(), c.calls);
  peripheral->Dispose();
}

// The failing step picks the result, not the library's error number: 87 gives 111315 when setting
// the id but 111302 when starting the forwarder. Steps after the failing one are not tried.
INSTANTIATE_TEST_SUITE_P(
    Steps, PeripheralStartFailureTest,
    ::testing::Values(
        StartFailure{
            false, {{"TyvoStartHcsVmDmesg", {{"error", 5023}}}}, 111301, {"TyvoStartHcsVmDmesg"}},
        StartFailure{true,
                     {{"TyvoSetRenderRefcountCallback", {{"error", 5023}}}},
                     111358,
                     {"TyvoSetRenderRefcountCallback"}},
        StartFailure{true,
                     {{"TyvoSetLdtForwarderId", {{"error", 87}}}},
                     111315,
                     {"TyvoSetRenderRefcountCallback", "TyvoSetLdtForwarderId"}},
        StartFailure{
            true,
            {{"TyvoStartLdtForwarder", {{"error", 87}}}},
            111302,
            {"TyvoSetRenderRefcountCallback", "TyvoSetLdtForwarderId", "TyvoStartLdtForwarder"}}));

TEST_F(PeripheralsTest, FailedStopKeepsItRunningAndDisposeDoesNotStop) {
  {
    ovm::LdtForwarder forwarder;
    ASSERT_EQ(forwarder.Initialize(false), ovm::kResultOk);
    ASSERT_EQ(forwarder.Start(), ovm::kResultOk);
    Sim().SetFaults({{"TyvoStopLdtForwarder", {{"error", 5023}}}});
    EXPECT_EQ(forwarder.Stop(), ovm::kResultFailed);
    EXPECT_TRUE(forwarder.IsRunning());
    EXPECT_EQ(ApiLines().back(), "[API] [StopLdtForwarder] 5023");
    // Dispose invalidates the object but neither stops it nor resets its running flag, which the
    // destructor then reports.
    forwarder.Dispose();
    EXPECT_TRUE(forwarder.IsRunning());
    EXPECT_FALSE(forwarder.IsValid());
    Logs().Clear();
  }
  EXPECT_TRUE(Logs().Has(spdlog::level::debug, "ovm::LdtForwarder::~LdtForwarder when running"));
  // Just one line: the forwarder is already invalid, so only the running state is reported.
  EXPECT_EQ(Logs().Lines().size(), 1u);

  {
    ovm::Dmesg dmesg(config_);
    ASSERT_EQ(dmesg.Initialize(false), ovm::kResultOk);
    // Clears the set-up traces, so whatever shows up afterwards comes from the destructor.
    Sim().Reset();
    Logs().Clear();
  }
  // Destroyed while valid: a debug line, and the handle is not released.
  EXPECT_EQ(Logs().Texts(), Strings{"ovm::Dmesg::~Dmesg when valid"});
  EXPECT_EQ(Logs().Lines()[0].level, spdlog::level::debug);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace vm_test
