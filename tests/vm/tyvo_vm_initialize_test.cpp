/*
 * Checks what TyvoVm::Initialize asks of the VM library for a given configuration, in which order,
 * and what it logs, reports and returns. Each test adjusts config_, makes a VM with MakeVm, which
 * takes the configuration as it is at that moment, and then compares the simulator's journal with
 * the expected calls. Further tests cover steps that are switched off, length limits, a fault at
 * one library call, a repeated Initialize and the mirrored network flag. Journal, faults and the
 * file transfer setting are shared through the simulator, so tests that make several VMs reset
 * them in between.
 */
#include <string>
#include <vector>

#include "tyvo_vm_fixture.h"
#include "vm/result_codes.h"

namespace vm_test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The id that the shared test configuration is expected to hand to the library.
constexpr char kVmId[] = "579FE840-5C10-4692-BA6E-4EC6861050D6";

// The opening calls of a full Initialize, in the order required. SwitchedOffStepsAreLeftOut
// removes the two COM port entries by position, so a call added before them means changing its
// offsets as well.
const Strings kBaseCalls = {
    "TyvoNewHcsVmConf",
    "TyvoSetHcsVmGuid",
    "TyvoSetEngineVariant",
    "TyvoAddHcsVmComPort",
    "TyvoAddHcsVmComPort",
    "TyvoSetHcsVmUefiComPort",
    "TyvoAddHcsVmDisk",
    "TyvoAddHcsVmDisk",
    "TyvoAddHcsVmDisk",
    "TyvoSetHcsVmBootDiskIndex",
    "TyvoSetHcsDefaultSocketSddl",
    "TyvoSetHcsVmProcessorCount",
    "TyvoSetHcsVmMemorySize",
    "TyvoSetHcsTerminateOnLastHandleClosed",
    "TyvoSetPipePort",
};

// Takes `first` by value, so kBaseCalls can be passed without being changed.
Strings Concat(Strings first, const Strings& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Keeps the journal order, so the index of an entry tells which of several calls to the same
// export it was.
std::vector<json> Args(const std::vector<json>& calls) {
  std::vector<json> args;
  for (const json& call : calls) args.push_back(call["args"]);
  return args;
}

using TyvoVmInitializeTest = TyvoVmTest;

TEST_F(TyvoVmInitializeTest, BuildsTheLibraryConfigurationInOrder) {
  // An arbitrary enum value that must reach the library as the plain number 3, checked below as
  // the UEFI port.
  config_.uefi_serial = static_cast<ovm::UefiSerial>(3);
  config_.boot_disk_index = 1;
  config_.processor_count = 8;
  config_.memory_size_in_mb = 8192;
  config_.memory_cold_discard_hint = true;
  config_.gfxstream_enable = true;
  ovm::TyvoVm& vm = MakeVm();

  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  EXPECT_TRUE(vm.IsValid());
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_EQ(vm.GetStatus(), ovm::VmStatus::kNew);

  // The disk permission is granted after the first five devices and before the last one, the
  // transfer device.
  EXPECT_EQ(
      Calls(),
      Concat(kBaseCalls, {"TyvoSetHcsVmMemoryDeferredCommit", "TyvoSetHcsVmMemoryColdDiscardHint",
                          "TyvoAddHcsVmShareFolder", "TyvoAddPciDevice", "TyvoAddPciDevice",
                          "TyvoAddPciDevice", "TyvoAddPciDevice", "TyvoAddPciDevice",
                          "TyvoGrantHcsVmDiskPermission", "TyvoAddPciDevice"}));
  const std::vector<json> calls = Sim().Calls();
  const json conf = calls[0]["out"]["conf"];
  ASSERT_TRUE(conf.is_string());
  for (const json& call : calls) {
    EXPECT_EQ(call["result"], 0) << call.dump();
    // These two calls have no configuration handle among their arguments: the first creates it,
    // the other takes just a port. The rest must pass on the very handle that the first call gave
    // out.
    if (call["call"] != "TyvoNewHcsVmConf" && call["call"] != "TyvoSetPipePort") {
      EXPECT_EQ(call["args"]["conf"], conf) << call.dump();
    }
  }
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmGuid")[0]["args"]["vm_id"], kVmId);
  EXPECT_EQ(Sim().Calls("TyvoSetEngineVariant")[0]["args"]["variant"], 2);
  const auto com_ports = Args(Sim().Calls("TyvoAddHcsVmComPort"));
  EXPECT_EQ(com_ports[0]["name"], "\\\\.\\pipe\\pivora_uart");
  EXPECT_EQ(com_ports[1]["name"], "\\\\.\\pipe\\pivora_com2");
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmUefiComPort")[0]["args"]["port"], 3);
  // The order of the disks matters, since the boot disk is chosen by index. The first is
  // read-only, and only the second goes without the host's I/O cache.
  const auto disks = Args(Sim().Calls("TyvoAddHcsVmDisk"));
  EXPECT_EQ(disks[0]["disk"],
            json({{"path", "C:\\pivora\\caas.vhdx"}, {"read_only", 1}, {"use_host_io_cache", 1}}));
  EXPECT_EQ(disks[1]["disk"],
            json({{"path", "C:\\pivora\\data.vhdx"}, {"read_only", 0}, {"use_host_io_cache", 0}}));
  EXPECT_EQ(disks[2]["disk"],
            json({{"path", "C:\\pivora\\swap.vhdx"}, {"read_only", 0}, {"use_host_io_cache", 1}}));
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmBootDiskIndex")[0]["args"]["index"], 1);
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmProcessorCount")[0]["args"]["count"], 8);
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmMemorySize")[0]["args"]["size_mb"], 8192);
  EXPECT_EQ(Sim().Calls("TyvoSetHcsTerminateOnLastHandleClosed")[0]["args"]["enable"], true);
  // Comparing the whole object also proves that the port is the sole argument.
  EXPECT_EQ(Sim().Calls("TyvoSetPipePort")[0]["args"], json({{"port", 9001}}));
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmMemoryDeferredCommit")[0]["args"]["enable"], true);
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmMemoryColdDiscardHint")[0]["args"]["enable"], true);
  EXPECT_EQ(Sim().Calls("TyvoAddHcsVmShareFolder")[0]["args"]["folder"],
            json({{"name", "shared"}, {"path", "C:\\pivora\\shared"}, {"port", 50001}}));
  Strings kinds;
  for (const json& args : Args(Sim().Calls("TyvoAddPciDevice"))) kinds.push_back(args["kind"]);
  // The first kind is the gfxstream one because gfxstream_enable is set above.
  EXPECT_EQ(kinds, (Strings{"kTyvoWormholeGfxstreamDevice", "kTyvoGoldfishFenceSyncDevice",
                            "kTyvoAudioDevice", "kTyvoViedoDevice", "kTyvoInputDevice",
                            "kTyvoTransferDevice"}));

  // The log names the first device kTyvoWormholeDevice although the library was given the
  // gfxstream kind, so the log alone does not tell the two apart.
  EXPECT_EQ(Logs().Texts(), (Strings{
                                "[API] [NewHcsVmConf] 0",
                                "[API] [SetHcsVmGuid] 0",
                                "[API] [SetEngineVariant] 0",
                                "[API] [AddHcsVmComPort] 0 \\\\.\\pipe\\pivora_uart",
                                "[API] [AddHcsVmComPort] 0 \\\\.\\pipe\\pivora_com2",
                                "[API] [SetHcsVmUefiComPort] 0",
                                "[API] [AddHcsVmDisk] 0",
                                "[API] [AddHcsVmDisk] 0",
                                "[API] [AddHcsVmDisk] 0",
                                "[API] [SetHcsVmBootDiskIndex] 0",
                                "[API] [SetHcsDefaultSocketSddl] 0",
                                "[API] [SetHcsVmProcessorCount] 0",
                                "[API] [SetHcsVmMemorySize] 0",
                                "[API] [SetHcsTerminateOnLastHandleClosed] 0 true",
                                "[API] [SetPipePort] 9001 0",
                                "[API] [TyvoSetHcsVmMemoryDeferredCommit] 0",
                                "[API] [TyvoSetHcsVmMemoryColdDiscardHint] 0",
                                "[API] [AddHcsVmShareFolder] 0",
                                "enable_gfxstream true",
                                "[API] [TyvoAddPciDevice] kTyvoWormholeDevice 0",
                                "[API] [TyvoAddPciDevice] kTyvoGoldfishFenceSyncDevice 0",
                                "[API] [TyvoAddPciDevice] kTyvoAudioDevice 0",
                                "[API] [TyvoAddPciDevice] kTyvoViedoDevice 0",
                                "[API] [TyvoAddPciDevice] kTyvoInputDevice 0",
                                "[API] [GrantHcsVmDiskPermission] 0",
                                "[API] [TyvoAddPciDevice] kTyvoTransferDevice 0",
                            }));
  for (const LogLine& line : Logs().Lines())
    EXPECT_EQ(line.level, spdlog::level::info) << line.text;

  // One event goes out per successful Initialize. Its source field is 1 when a wormhole device was
  // added, as TyvoVmTransportTest checks.
  EXPECT_EQ(ReportSpool::Instance().Events("silent_process"),
            (std::vector<std::map<std::string, std::string>>{
                {{"silent_process_exit_type", "PivoraVm.exe"},
                 {"silent_process_src", "1"},
                 {"silent_process_dst", "1"}}}));
}

// Switching a step off must remove its call and nothing else. The main share folder and the disk
// permission have no switch here and stay.
TEST_F(TyvoVmInitializeTest, SwitchedOffStepsAreLeftOut) {
  config_.com_ports.clear();
  config_.memory_deferred_commit = false;
  config_.terminate_on_last_handle_closed_enable = false;
  config_.gl_transport.clear();
  config_.fence_enable = config_.audio_pci_enable = config_.video_pci_enable = false;
  config_.input_pci_enable = config_.transfer_pci_enable = false;
  // Empty texts are not refused.
  config_.vm_swap_disk.path.clear();
  config_.new_share_folder = {};
  ovm::TyvoVm& vm = MakeVm();

  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  Strings expected = kBaseCalls;
  // The end of the range is not included, so this drops entries 3 and 4, the two COM ports, and
  // leaves 13 of the 15 calls.
  expected.erase(expected.begin() + 3, expected.begin() + 5);
  EXPECT_EQ(Calls(), Concat(expected, {"TyvoAddHcsVmShareFolder", "TyvoGrantHcsVmDiskPermission"}));
  // The third disk is the swap disk; it is still added, with an empty path.
  EXPECT_EQ(Sim().Calls("TyvoAddHcsVmDisk")[2]["args"]["disk"]["path"], "");
  EXPECT_EQ(Sim().Calls("TyvoAddHcsVmShareFolder")[0]["args"]["folder"],
            json({{"name", ""}, {"path", ""}, {"port", 0}}));
  // This switch does not drop the library call but passes false, which is why the call stays in
  // the expected list.
  EXPECT_EQ(Logs().Count("[API] [SetHcsTerminateOnLastHandleClosed] 0 false"), 1u);
  EXPECT_EQ(Logs().Count("enable_gfxstream false"), 1u);
  // Without the mirrored network option the Windows version is not looked up, so no line about it
  // may appear.
  EXPECT_TRUE(Logs().StartingWith("[API] [GetNtVersionNumbers]").empty());
  const auto events = ReportSpool::Instance().Events("silent_process");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("silent_process_src"), "0");
  EXPECT_EQ(events[0].at("silent_process_dst"), "0");
}

struct TransportCase {
  const char* gl_transport;
  bool gfxstream;
  const char* device;  // null: no wormhole device
};

void PrintTo(const TransportCase& c, std::ostream* os) {
  *os << "\"" << c.gl_transport << "\" gfxstream " << c.gfxstream;
}

class TyvoVmTransportTest : public TyvoVmTest,
                            public ::testing::WithParamInterface<TransportCase> {};

// The transport text is compared exactly: a capital letter or a trailing space means no wormhole
// device, and gfxstream_enable alone does not add one.
TEST_P(TyvoVmTransportTest, OnlyTheExactWordSelectsTheWormholeDevice) {
  config_.gl_transport = GetParam().gl_transport;
  config_.gfxstream_enable = GetParam().gfxstream;
  // With the fence device off, the audio device comes next, so the first entry in the journal
  // shows whether a wormhole device went before it.
  config_.fence_enable = false;
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  const auto devices = Sim().Calls("TyvoAddPciDevice");
  ASSERT_FALSE(devices.empty());
  const bool wormhole = GetParam().device != nullptr;
  if (wormhole) {
    EXPECT_EQ(devices[0]["args"]["kind"], GetParam().device);
  } else {
    EXPECT_EQ(devices[0]["args"]["kind"], "kTyvoAudioDevice");
  }
  // Both wormhole kinds are logged under this one name, so a single check serves the two.
  EXPECT_EQ(Logs().Count("[API] [TyvoAddPciDevice] kTyvoWormholeDevice 0"), wormhole ? 1u : 0u);
  EXPECT_EQ(ReportSpool::Instance().Events("silent_process").at(0).at("silent_process_src"),
            wormhole ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(Transports, TyvoVmTransportTest,
                         ::testing::Values(TransportCase{"wormhole", false, "kTyvoWormholeDevice"},
                                           TransportCase{"wormhole", true,
                                                         "kTyvoWormholeGfxstreamDevice"},
                                           TransportCase{"Wormhole", true, nullptr},
                                           TransportCase{"wormhole ", false, nullptr},
                                           TransportCase{"", false, nullptr}));

// Fields given in UTF-16 units: 'a' is one unit, U+1F600 two.
std::string Units(size_t count, bool end_with_surrogate_pair = false) {
  if (!end_with_surrogate_pair) return std::string(count, 'a');
  // The emoji is 4 bytes in UTF-8 but 2 units in UTF-16. A count of 259 gives 257 letters plus the
  // pair: 259 units in 261 bytes. The count must be at least 2, or the subtraction wraps round.
  return std::string(count - 2, 'a') + "\xF0\x9F\x98\x80";
}

struct LengthCase {
  const char* field;
  size_t units;
  bool surrogate_pair;
  const char* message;  // logged prefix when refused; "" refused silently; null accepted
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.field << " of " << c.units << " units" << (c.surrogate_pair ? " ending in a pair" : "");
}

class TyvoVmLengthTest : public TyvoVmTest, public ::testing::WithParamInterface<LengthCase> {};

// Each case lengthens one field and leaves the others at their test values, so a refusal can only
// come from that field.
TEST_P(TyvoVmLengthTest, FieldLimitsInUtf16Units) {
  const LengthCase& c = GetParam();
  const std::string text = Units(c.units, c.surrogate_pair);
  const std::string field = c.field;
  if (field == "data_path") config_.vm_data_disk.path = text;
  if (field == "swap_path") config_.vm_swap_disk.path = text;
  if (field == "share_name") config_.new_share_folder.name = text;
  if (field == "share_path") config_.new_share_folder.path = text;
  ovm::TyvoVm& vm = MakeVm();
  const int32_t result = vm.Initialize();
  // A null message means that the text is accepted; an empty one, tested further down, means that
  // it is refused without a log line.
  if (c.message == nullptr) {
    EXPECT_EQ(result, ovm::kResultOk);
    EXPECT_TRUE(vm.IsValid());
    vm.Dispose();
    return;
  }
  EXPECT_EQ(result, ovm::kResultTooLong);
  EXPECT_FALSE(vm.IsValid());
  // Refused before the library is called at all.
  EXPECT_TRUE(Calls().empty());
  if (*c.message == '\0') {
    EXPECT_TRUE(Logs().Lines().empty());
  } else {
    // The message must carry the whole text, not a shortened one.
    EXPECT_TRUE(Logs().Has(spdlog::level::err, c.message + text))
        << testing::PrintToString(Logs().Texts());
  }
}

// The cases with a pair show that UTF-16 units are counted. A data_path of 259 units passes
// although it has 261 bytes, so bytes do not count; one of 260 units is refused although it has
// 259 characters, so characters do not count either. Paths may have up to 259 units and the share
// name up to 19.
INSTANTIATE_TEST_SUITE_P(
    Limits, TyvoVmLengthTest,
    ::testing::Values(LengthCase{"data_path", 259, false, nullptr},
                      LengthCase{"data_path", 260, false, "vm_data_disk_path too long: "},
                      LengthCase{"data_path", 259, true, nullptr},
                      LengthCase{"data_path", 260, true, "vm_data_disk_path too long: "},
                      LengthCase{"swap_path", 300, false, "vm_swap_disk_path too long: "},
                      LengthCase{"share_name", 19, false, nullptr},
                      LengthCase{"share_name", 20, false, ""},
                      LengthCase{"share_name", 20, true, ""},
                      LengthCase{"share_path", 259, false, nullptr},
                      LengthCase{"share_path", 260, false, "vm_share_folder_path too long: "}));

TEST_F(TyvoVmInitializeTest, FurtherShareFoldersOnlyWithNewFileTransfer) {
  // These come on top of new_share_folder, which is added whatever the setting. Hence one call
  // with the setting off and three with it on.
  config_.share_folders = {{"one", "C:\\one", 1}, {"two", "C:\\two", 2}};
  {
    ovm::TyvoVm& vm = MakeVm();
    ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
    EXPECT_EQ(Sim().Calls("TyvoAddHcsVmShareFolder").size(), 1u);
    // Frees the VM id for the next VM. TearDown disposes of this VM again, so Dispose must bear
    // repeated calls.
    vm.Dispose();
  }

  Sim().Reset();
  // Reset turns the setting off, so it has to be switched on after each Reset, not before.
  Sim().SetNewFileTransfer(true);
  {
    ovm::TyvoVm& vm = MakeVm();
    ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
    const auto shares = Sim().Calls("TyvoAddHcsVmShareFolder");
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[1]["args"]["folder"],
              json({{"name", "one"}, {"path", "C:\\one"}, {"port", 1}}));
    EXPECT_EQ(shares[2]["args"]["folder"],
              json({{"name", "two"}, {"path", "C:\\two"}, {"port", 2}}));
    vm.Dispose();
  }

  // An over-long second entry stops before even the first is added.
  Sim().Reset();
  Sim().SetNewFileTransfer(true);
  Logs().Clear();
  config_.share_folders[1].path = std::string(260, 'p');
  {
    ovm::TyvoVm& vm = MakeVm();
    EXPECT_EQ(vm.Initialize(), ovm::kResultTooLong);
    // The single call is the one for new_share_folder. Unlike the limits in TyvoVmLengthTest,
    // these entries are checked midway, when the library already holds a configuration, so Dispose
    // is needed even after this refusal.
    EXPECT_EQ(Sim().Calls("TyvoAddHcsVmShareFolder").size(), 1u);
    EXPECT_EQ(Calls().back(), "TyvoAddHcsVmShareFolder");
    EXPECT_TRUE(
        Logs().Has(spdlog::level::err, "vm_share_folder_path too long: " + std::string(260, 'p')));
    vm.Dispose();
  }

  // Switched off, the over-long entry is never looked at.
  Sim().Reset();
  // config_ still holds the 260-character path here, and the last Reset left the setting off.
  ovm::TyvoVm& vm = MakeVm();
  EXPECT_EQ(vm.Initialize(), ovm::kResultOk);
}

// One fault and the trace it must leave: the last library call, the last API line in the log and
// the result of Initialize.
struct FailureCase {
  json fault;             // the "exports" of the fault plan
  const char* last_call;  // the journal ends with it
  const char* logged;     // its log line
  int32_t expected;
};

// Names a failed case by its fault plan, as the cases have no other label.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.fault.dump(); }

class TyvoVmInitializeFailureTest : public TyvoVmTest,
                                    public ::testing::WithParamInterface<FailureCase> {};

// The failing call must be the last one in the journal, which shows that Initialize neither went
// on nor cleaned up by itself.
TEST_P(TyvoVmInitializeFailureTest, FirstFailingCallEndsInitialize) {
  Sim().SetFaults(GetParam().fault);
  ovm::TyvoVm& vm = MakeVm();
  EXPECT_EQ(vm.Initialize(), GetParam().expected);
  EXPECT_FALSE(vm.IsValid());
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back(), GetParam().last_call);
  EXPECT_EQ(ApiLines().back(), GetParam().logged);
  // The configuration handle stays with the object until Dispose.
  vm.Dispose();
  // If TyvoNewHcsVmConf itself failed, there is no handle and nothing to free. After a later
  // failure the handle exists and must be freed exactly once.
  EXPECT_EQ(Sim().Calls("TyvoFreeHcsVmConf").size(),
            Sim().Calls("TyvoNewHcsVmConf")[0]["result"] == 0 ? 1u : 0u);
}

// on_call picks one of several calls to the same export: 2 is the second COM port, 3 the swap disk
// and 6 the transfer device, after wormhole, fence, audio, video and input. The library's error
// shows up just in the log, where -1 is written as the unsigned 4294967295. Initialize turns it
// into -1, except that a failed disk grant has a result of its own.
INSTANTIATE_TEST_SUITE_P(
    Steps, TyvoVmInitializeFailureTest,
    ::testing::Values(FailureCase{{{"TyvoNewHcsVmConf", {{"error", 8}}}},
                                  "TyvoNewHcsVmConf",
                                  "[API] [NewHcsVmConf] 8",
                                  -1},
                      FailureCase{{{"TyvoSetEngineVariant", {{"error", -1}}}},
                                  "TyvoSetEngineVariant",
                                  "[API] [SetEngineVariant] 4294967295",
                                  -1},
                      FailureCase{{{"TyvoAddHcsVmComPort", {{"on_call", 2}, {"error", 87}}}},
                                  "TyvoAddHcsVmComPort",
                                  "[API] [AddHcsVmComPort] 87 \\\\.\\pipe\\pivora_com2",
                                  -1},
                      FailureCase{{{"TyvoAddHcsVmDisk", {{"on_call", 3}, {"error", 87}}}},
                                  "TyvoAddHcsVmDisk",
                                  "[API] [AddHcsVmDisk] 87",
                                  -1},
                      FailureCase{{{"TyvoSetPipePort", {{"error", 5}}}},
                                  "TyvoSetPipePort",
                                  "[API] [SetPipePort] 9001 5",
                                  -1},
                      FailureCase{{{"TyvoAddHcsVmShareFolder", {{"error", 183}}}},
                                  "TyvoAddHcsVmShareFolder",
                                  "[API] [AddHcsVmShareFolder] 183",
                                  -1},
                      FailureCase{{{"TyvoAddPciDevice", {{"on_call", 1}, {"error", 183}}}},
                                  "TyvoAddPciDevice",
                                  "[API] [TyvoAddPciDevice] kTyvoWormholeDevice 183",
                                  -1},
                      // The transfer device comes only after the grant.
                      FailureCase{{{"TyvoGrantHcsVmDiskPermission", {{"error", 5}}}},
                                  "TyvoGrantHcsVmDiskPermission",
                                  "[API] [GrantHcsVmDiskPermission] 5",
                                  ovm::kResultGrantDiskPermissionFailed},
                      FailureCase{{{"TyvoAddPciDevice", {{"on_call", 6}, {"error", 183}}}},
                                  "TyvoAddPciDevice",
                                  "[API] [TyvoAddPciDevice] kTyvoTransferDevice 183",
                                  -1}));

// A second Initialize without Dispose is allowed: it warns, frees the old configuration and builds
// a new one. Without the freeing, the first handle would be lost.
TEST_F(TyvoVmInitializeTest, RepeatedInitializeWarnsAndReplacesTheConfiguration) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  const json first = Sim().Calls("TyvoNewHcsVmConf")[0]["out"]["conf"];
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  EXPECT_TRUE(Logs().Has(spdlog::level::warn, "ovm::TyvoVm::Initialize when valid"));
  const auto freed = Sim().Calls("TyvoFreeHcsVmConf");
  ASSERT_EQ(freed.size(), 1u);
  // The freed handle must be the first one, not the one now in use.
  EXPECT_EQ(freed[0]["args"]["conf"], first);
  EXPECT_EQ(freed[0]["result"], 0);
  // Differing handles prove that a new configuration was made and the old one not used again.
  EXPECT_NE(Sim().Calls("TyvoNewHcsVmConf")[1]["out"]["conf"], first);
}

// The same check as the supported case of MirroredGateTest, made in this process, where the
// journal can also show how the network was set up.
TEST_F(TyvoVmInitializeTest, MirroredNetworkGateOnThisPrefix) {
  config_.mirrored_network_enable = true;
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(vm.Initialize(), ovm::kResultOk);
  // The test prefix reports Windows 10 build 22621.
  EXPECT_TRUE(
      Logs().Has(spdlog::level::info,
                 "[API] [GetNtVersionNumbers] NtVersion major_version 10 build_number 22621"))
      << testing::PrintToString(Logs().Texts());
  // The flag stayed: a default network that fails with 3016 falls back on
  // the mirrored mode.
  Sim().SetFaults({{"TyvoNewHcsVmNetWork", {{"error", 3016}}}});
  EXPECT_EQ(vm.CreateVMNetWork(), ovm::kResultOk);
  // The mode is set once, for the fallback. Without this check, a result of 0 would not show which
  // way the network came up.
  EXPECT_EQ(Sim().Calls("TyvoSetHcsVmNetworkMode").size(), 1u);
}

}  // namespace
}  // namespace vm_test
