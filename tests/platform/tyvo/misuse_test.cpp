/*
 * Checks that the library answers misuse with a specific error code instead of acting on it. Four
 * lists pair a call's name with a lambda taking only a handle, so one helper can run a whole list
 * against a null, forged, freed or wrong-kind handle. The other tests cover null pointers,
 * incomplete configurations, calls in the wrong state and a start without disk access. The
 * expected codes also pin down which check wins when a call is wrong in two ways, so the choice of
 * handle and the order of calls inside a test matter.
 */
#include <functional>
#include <string>
#include <vector>

#include "tyvo_fixture.h"

namespace {

using test_support::kVmGuid;
using tyvo_test::BuildRunnableVm;
using tyvo_test::TyvoTest;

// One named call with everything but the handle already bound. The lists can therefore mix exports
// with different parameters, as long as each one returns a code.
template <typename Handle>
using HandleCall = std::pair<const char*, std::function<int32_t(Handle)>>;

// Runs every call of the list even after one has failed, since EXPECT_EQ does not leave the
// function. The message joins the export's name and the kind of handle, for example
// "TyvoAddHcsVmDisk with freed".
template <typename Handle>
void ExpectAllRefused(const std::vector<HandleCall<Handle>>& calls, Handle handle,
                      const char* what) {
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(handle), kTyvoErrorInvalidHandle) << name << " with " << what;
  }
}

// Makes a handle of one type from an integer or from a handle of another type. Only the static
// type changes and the value stays the same, so the library has to tell from the value that it is
// not a handle of the expected kind.
template <typename To, typename From>
To Forge(From value) {
  return reinterpret_cast<To>(value);
}

class TyvoMisuse : public TyvoTest {
 protected:
  std::vector<HandleCall<TyvoConfHandle>> ConfCalls() {
    // The lambdas run after this method has returned and pass the address of the disk and the
    // share. Both are static so that those addresses still hold then; plain locals would be gone.
    static TyvoHcsVmDisk disk = tyvo_test::MakeDisk(L"C:\\d.vhdx", 0, 0);
    static TyvoHcsVmShareFolder share = tyvo_test::MakeShare(L"s", L"C:\\s", 1);
    // The lambdas capture by reference what this name refers to, the exports object of the
    // fixture's sandbox, and not a local copy. The returned list works as long as the fixture
    // lives.
    const auto& a = api_;
    return {
        {"TyvoSetHcsVmGuid", [&a](TyvoConfHandle c) { return a.TyvoSetHcsVmGuid(c, &kVmGuid); }},
        {"TyvoSetEngineVariant", [&a](TyvoConfHandle c) { return a.TyvoSetEngineVariant(c, 2); }},
        {"TyvoAddHcsVmComPort",
         [&a](TyvoConfHandle c) { return a.TyvoAddHcsVmComPort(c, L"com"); }},
        {"TyvoAddHcsVmDisk", [&a](TyvoConfHandle c) { return a.TyvoAddHcsVmDisk(c, &disk); }},
        {"TyvoAddHcsVmShareFolder",
         [&a](TyvoConfHandle c) { return a.TyvoAddHcsVmShareFolder(c, &share); }},
        {"TyvoAddPciDevice",
         [&a](TyvoConfHandle c) { return a.TyvoAddPciDevice(c, kTyvoAudioDevice); }},
        {"TyvoGrantHcsVmDiskPermission",
         [&a](TyvoConfHandle c) { return a.TyvoGrantHcsVmDiskPermission(c); }},
        {"TyvoNewHcsVmNetWork", [&a](TyvoConfHandle c) { return a.TyvoNewHcsVmNetWork(c); }},
        {"TyvoSetHcsVmNetworkMode",
         [&a](TyvoConfHandle c) { return a.TyvoSetHcsVmNetworkMode(c, 2); }},
        {"TyvoGetHcsVmDiskCount",
         [&a](TyvoConfHandle c) {
           uint32_t n;
           return a.TyvoGetHcsVmDiskCount(c, &n);
         }},
        {"TyvoNewHcsVm",
         [&a](TyvoConfHandle c) {
           TyvoVmHandle vm;
           return a.TyvoNewHcsVm(c, &vm);
         }},
        {"TyvoFreeHcsVmConf", [&a](TyvoConfHandle c) { return a.TyvoFreeHcsVmConf(c); }},
    };
  }
  // Holds calls that take nothing but a VM handle, plus the status query, whose output variable
  // lives inside its lambda. The free call comes last, as in the other lists, so the calls before
  // it meet the handle as the test supplied it.
  std::vector<HandleCall<TyvoVmHandle>> VmCalls() {
    const auto& a = api_;
    return {
        {"TyvoStartHcsVm", [&a](TyvoVmHandle v) { return a.TyvoStartHcsVm(v); }},
        {"TyvoStopHcsVm", [&a](TyvoVmHandle v) { return a.TyvoStopHcsVm(v); }},
        {"TyvoPauseHcsVm", [&a](TyvoVmHandle v) { return a.TyvoPauseHcsVm(v); }},
        {"TyvoGetHcsVmStatus",
         [&a](TyvoVmHandle v) {
           int32_t s;
           return a.TyvoGetHcsVmStatus(v, &s);
         }},
        {"TyvoFreeHcsVm", [&a](TyvoVmHandle v) { return a.TyvoFreeHcsVm(v); }},
    };
  }
  std::vector<HandleCall<TyvoDmesgHandle>> DmesgCalls() {
    const auto& a = api_;
    return {
        {"TyvoSetHcsVmDmesgFilename",
         [&a](TyvoDmesgHandle d) { return a.TyvoSetHcsVmDmesgFilename(d, L"C:\\k.log"); }},
        {"TyvoSetHcsVmDmesgFileMaxSize",
         [&a](TyvoDmesgHandle d) { return a.TyvoSetHcsVmDmesgFileMaxSize(d, 10); }},
        {"TyvoStartHcsVmDmesg", [&a](TyvoDmesgHandle d) { return a.TyvoStartHcsVmDmesg(d); }},
        {"TyvoStopHcsVmDmesg", [&a](TyvoDmesgHandle d) { return a.TyvoStopHcsVmDmesg(d); }},
        {"TyvoFreeHcsVmDmesg", [&a](TyvoDmesgHandle d) { return a.TyvoFreeHcsVmDmesg(d); }},
    };
  }
  std::vector<HandleCall<TyvoForwarderHandle>> ForwarderCalls() {
    const auto& a = api_;
    return {
        {"TyvoSetLdtForwarderId",
         [&a](TyvoForwarderHandle f) { return a.TyvoSetLdtForwarderId(f, 9001); }},
        {"TyvoStartLdtForwarder",
         [&a](TyvoForwarderHandle f) { return a.TyvoStartLdtForwarder(f, &kVmGuid, 3000); }},
        {"TyvoFreeLdtForwarder", [&a](TyvoForwarderHandle f) { return a.TyvoFreeLdtForwarder(f); }},
    };
  }
};

// The handles are prepared first with ASSERT, because a failed creation would leave them null and
// the "freed" rounds would then only repeat the null ones.
TEST_F(TyvoMisuse, NullForgedFreedAndWrongKindHandlesAreRefused) {
  TyvoConfHandle freed_conf = nullptr;
  TyvoVmHandle freed_vm = nullptr;
  ASSERT_EQ(BuildRunnableVm(api_, &freed_conf, &freed_vm), 0);
  // The VM is freed before the configuration it was made from. It was not started, so no worker
  // has to end here.
  ASSERT_EQ(api_.TyvoFreeHcsVm(freed_vm), 0);
  ASSERT_EQ(api_.TyvoFreeHcsVmConf(freed_conf), 0);
  // One capture handle stays open on purpose. It serves below as a live handle of the wrong kind
  // for the configuration and forwarder calls, which a mere check that the handle exists somewhere
  // would let through.
  TyvoDmesgHandle dmesg = nullptr, freed_dmesg = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&freed_dmesg), 0);
  ASSERT_EQ(api_.TyvoFreeHcsVmDmesg(freed_dmesg), 0);
  TyvoForwarderHandle freed_forwarder = nullptr;
  ASSERT_EQ(api_.TyvoNewLdtForwarder(&freed_forwarder), 0);
  ASSERT_EQ(api_.TyvoFreeLdtForwarder(freed_forwarder), 0);
  auto forged = uintptr_t{0x12345678};

  // The handle type is spelled out because the template would otherwise deduce std::nullptr_t from
  // the second argument and the real handle type from the list, and the conflict would not
  // compile.
  ExpectAllRefused<TyvoConfHandle>(ConfCalls(), nullptr, "null");
  ExpectAllRefused(ConfCalls(), Forge<TyvoConfHandle>(forged), "forged");
  ExpectAllRefused(ConfCalls(), freed_conf, "freed");
  ExpectAllRefused(ConfCalls(), Forge<TyvoConfHandle>(dmesg), "a kernel-log handle");

  ExpectAllRefused<TyvoVmHandle>(VmCalls(), nullptr, "null");
  ExpectAllRefused(VmCalls(), Forge<TyvoVmHandle>(forged), "forged");
  ExpectAllRefused(VmCalls(), freed_vm, "freed");
  ExpectAllRefused(VmCalls(), Forge<TyvoVmHandle>(freed_conf), "a configuration handle");

  ExpectAllRefused<TyvoDmesgHandle>(DmesgCalls(), nullptr, "null");
  ExpectAllRefused(DmesgCalls(), freed_dmesg, "freed");
  ExpectAllRefused(DmesgCalls(), Forge<TyvoDmesgHandle>(freed_forwarder), "a forwarder handle");

  ExpectAllRefused<TyvoForwarderHandle>(ForwarderCalls(), nullptr, "null");
  ExpectAllRefused(ForwarderCalls(), freed_forwarder, "freed");
  ExpectAllRefused(ForwarderCalls(), Forge<TyvoForwarderHandle>(dmesg), "a kernel-log handle");
}

TEST_F(TyvoMisuse, NullPointersAreRefused) {
  TyvoConfHandle conf = nullptr;
  TyvoVmHandle vm = nullptr;
  ASSERT_EQ(BuildRunnableVm(api_, &conf, &vm), 0);
  // Making a VM seals the configuration, and setters then return kTyvoErrorInvalidState. The
  // setters below get this second, unsealed configuration, so that the null pointer is the only
  // thing wrong with the call.
  TyvoConfHandle open_conf = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&open_conf), 0);
  const auto& a = api_;
  // Some entries are wrong in a second way, and the pointer must be reported first. TyvoSaveHcsVm
  // gets a VM that was not started, which gives kTyvoErrorInvalidState when the path is valid, and
  // TyvoNewHcsVm gets a configuration whose VM id is already in use.
  std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"TyvoNewHcsVmConf", [&] { return a.TyvoNewHcsVmConf(nullptr); }},
      {"TyvoNewHcsVmDmesg", [&] { return a.TyvoNewHcsVmDmesg(nullptr); }},
      {"TyvoNewLdtForwarder", [&] { return a.TyvoNewLdtForwarder(nullptr); }},
      {"TyvoNewHcsVm", [&] { return a.TyvoNewHcsVm(conf, nullptr); }},
      {"TyvoSetHcsVmGuid", [&] { return a.TyvoSetHcsVmGuid(open_conf, nullptr); }},
      {"TyvoAddHcsVmDisk", [&] { return a.TyvoAddHcsVmDisk(open_conf, nullptr); }},
      {"TyvoAddHcsVmShareFolder", [&] { return a.TyvoAddHcsVmShareFolder(open_conf, nullptr); }},
      {"TyvoAddHcsVmComPort", [&] { return a.TyvoAddHcsVmComPort(open_conf, nullptr); }},
      {"TyvoGetHcsVmStatus", [&] { return a.TyvoGetHcsVmStatus(vm, nullptr); }},
      {"TyvoGetHcsVmDisk", [&] { return a.TyvoGetHcsVmDisk(conf, 0, nullptr); }},
      {"TyvoGetHcsVmMemorySize", [&] { return a.TyvoGetHcsVmMemorySize(conf, nullptr); }},
      {"TyvoGetVersion", [&] { return a.TyvoGetVersion(nullptr, nullptr); }},
      {"TyvoStopHcsVmByGuid", [&] { return a.TyvoStopHcsVmByGuid(nullptr); }},
      {"TyvoRegisterLogFn", [&] { return a.TyvoRegisterLogFn(nullptr); }},
      {"TyvoRegisterReportFn", [&] { return a.TyvoRegisterReportFn(nullptr); }},
      {"TyvoSaveHcsVm", [&] { return a.TyvoSaveHcsVm(vm, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), kTyvoErrorInvalidParameter) << name;
  }
}

TEST_F(TyvoMisuse, VmCannotBeMadeFromAnIncompleteConfiguration) {
  // Applies the setup to a new configuration and returns the result of making a VM from it. A VM
  // that does get made is not freed here, and the last case below depends on that.
  auto fresh = [&](const std::function<void(TyvoConfHandle)>& setup) {
    TyvoConfHandle conf = nullptr;
    EXPECT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
    setup(conf);
    TyvoVmHandle vm = nullptr;
    return api_.TyvoNewHcsVm(conf, &vm);
  };
  TyvoHcsVmDisk disk = tyvo_test::MakeDisk(L"C:\\d.vhdx", 0, 0);
  // These helpers drop their results, so a step that fails shows up only as an unexpected code
  // from TyvoNewHcsVm.
  auto guid = [&](TyvoConfHandle c) { api_.TyvoSetHcsVmGuid(c, &kVmGuid); };
  auto add_disk = [&](TyvoConfHandle c) { api_.TyvoAddHcsVmDisk(c, &disk); };
  auto network = [&](TyvoConfHandle c) { api_.TyvoNewHcsVmNetWork(c); };

  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              add_disk(c);
              network(c);
            }),
            kTyvoErrorBadConfiguration)
      << "no id";
  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              guid(c);
              network(c);
            }),
            kTyvoErrorBadConfiguration)
      << "no disk";
  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              guid(c);
              add_disk(c);
            }),
            kTyvoErrorBadConfiguration)
      << "no network";
  // The configuration has one disk, so 0 is the only index that names a disk and 1 is the first
  // one past the end. The index is checked when the VM is made; the setter's own result is not
  // looked at.
  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              guid(c);
              add_disk(c);
              network(c);
              api_.TyvoSetHcsVmBootDiskIndex(c, 1);
            }),
            kTyvoErrorBadConfiguration)
      << "boot disk past the end";
  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              guid(c);
              add_disk(c);
              api_.TyvoSetHcsVmNetworkMode(c, kTyvoNetworkMirrored);
            }),
            kTyvoOk)
      << "mirrored mode needs no default network";
  // This setup is complete, so the only obstacle is the id held by the VM from the mirrored case.
  // Moving this case before that one, or freeing that VM, would turn the result into success.
  EXPECT_EQ(fresh([&](TyvoConfHandle c) {
              guid(c);
              add_disk(c);
              network(c);
            }),
            kTyvoErrorAlreadyExists)
      << "the VM id is taken by the VM made just before";
}

TEST_F(TyvoMisuse, CallsInTheWrongStateAreRefused) {
  TyvoConfHandle conf = nullptr;
  TyvoVmHandle vm = nullptr;
  ASSERT_EQ(BuildRunnableVm(api_, &conf, &vm), 0);

  // A VM was made from the configuration: it is sealed but still readable.
  EXPECT_EQ(api_.TyvoSetHcsVmProcessorCount(conf, 8), kTyvoErrorInvalidState);
  // BuildRunnableVm set 4 processors and the refused call asked for 8, so reading back 4 below
  // shows that the refusal changed nothing.
  EXPECT_EQ(api_.TyvoAddPciDevice(conf, kTyvoAudioDevice), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetHcsVmNetworkMode(conf, 2), kTyvoErrorInvalidState);
  uint32_t processors = 0;
  EXPECT_EQ(api_.TyvoGetHcsVmProcessorCount(conf, &processors), 0);
  EXPECT_EQ(processors, 4u);

  // Created, never started.
  int32_t state = -1;
  // The variable starts at -1 so that a query that succeeds without writing a state would fail the
  // comparison.
  EXPECT_EQ(api_.TyvoGetHcsVmStatus(vm, &state), 0);
  EXPECT_EQ(state, kTyvoVmCreated);
  EXPECT_EQ(api_.TyvoStopHcsVm(vm), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoPauseHcsVm(vm), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoResumeHcsVm(vm), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSaveHcsVm(vm, (sandbox_.Dir() + L"saved").c_str()), kTyvoErrorInvalidState);
  // The VM is also not started, which alone gives kTyvoErrorInvalidState in mirrored mode. The
  // code expected here shows that the network mode is checked before the state.
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(conf, vm), kTyvoErrorMirroredNetworkFailed)
      << "network mode is not mirrored";
  EXPECT_EQ(api_.TyvoPressPowerButton(), kTyvoErrorNotFound) << "no VM runs";
  EXPECT_EQ(api_.TyvoStopHcsVmByGuid(&kVmGuid), kTyvoErrorNotFound) << "no VM runs";

  // Kernel-log capture without its settings, or not running.
  TyvoDmesgHandle dmesg = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
  // The first start has neither pipe nor file name and the second has only the pipe, so a single
  // setting is not enough. The refused starts leave the capture not running, which the stop after
  // them confirms.
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg, L"\\\\.\\pipe\\uart"), 0);
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg), kTyvoErrorInvalidState) << "no file name";
  EXPECT_EQ(api_.TyvoStopHcsVmDmesg(dmesg), kTyvoErrorInvalidState);

  // Forwarder: started only once, and only with an id.
  TyvoForwarderHandle forwarder = nullptr;
  ASSERT_EQ(api_.TyvoNewLdtForwarder(&forwarder), 0);
  // The order builds one life cycle: stop before start, start without an id, a good start, a
  // second start, an id change while running, then two stops and two frees. Each refused call must
  // leave the state as it was, or the next expectation fails.
  EXPECT_EQ(api_.TyvoStopLdtForwarder(forwarder), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoStartLdtForwarder(forwarder, &kVmGuid, 3000), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetRenderRefcountCallback(forwarder, true), 0);
  EXPECT_EQ(api_.TyvoSetLdtForwarderId(forwarder, 9001), 0);
  EXPECT_EQ(api_.TyvoStartLdtForwarder(forwarder, &kVmGuid, 3000), 0);
  EXPECT_EQ(api_.TyvoStartLdtForwarder(forwarder, &kVmGuid, 3000), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetLdtForwarderId(forwarder, 9002), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoStopLdtForwarder(forwarder), 0);
  EXPECT_EQ(api_.TyvoStopLdtForwarder(forwarder), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoFreeLdtForwarder(forwarder), 0);
  EXPECT_EQ(api_.TyvoFreeLdtForwarder(forwarder), kTyvoErrorInvalidHandle);
}

// A grant covers the disks present when it is made. The same disk is added once before and once
// after it, so two entries share one path, and the expected denial shows that the grant counts per
// entry and not per path. The VM can still be made; only its start is refused, and it stays in the
// created state.
TEST_F(TyvoMisuse, StartBeforeEveryDiskIsGrantedIsDenied) {
  TyvoConfHandle conf = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
  TyvoHcsVmDisk disk = tyvo_test::MakeDisk(L"C:\\d.vhdx", 0, 0);
  ASSERT_EQ(api_.TyvoSetHcsVmGuid(conf, &kVmGuid), 0);
  ASSERT_EQ(api_.TyvoAddHcsVmDisk(conf, &disk), 0);
  ASSERT_EQ(api_.TyvoGrantHcsVmDiskPermission(conf), 0);
  ASSERT_EQ(api_.TyvoAddHcsVmDisk(conf, &disk), 0) << "added after the grant";
  ASSERT_EQ(api_.TyvoNewHcsVmNetWork(conf), 0);
  TyvoVmHandle vm = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVm(conf, &vm), 0);
  EXPECT_EQ(api_.TyvoStartHcsVm(vm), kTyvoErrorAccessDenied);
  int32_t state = -1;
  EXPECT_EQ(api_.TyvoGetHcsVmStatus(vm, &state), 0);
  EXPECT_EQ(state, kTyvoVmCreated);
}

}  // namespace
