/*
 * Runs VMs with a real worker process and compares what the library reports with what the system
 * shows: process snapshot, VM state, report callback and the sandbox's journal. StartVm is the
 * usual entry; it builds and starts the VM and takes the worker's process id from the started
 * report. The console tests add a capture of the guest's COM1 pipe and compare its files with the
 * record of what was written. Simulation settings are put in place before the VM starts, and a
 * test that frees its VM handle resets vm_ so that teardown leaves it alone.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/kernel_log.h"
#include "test_support/vm_worker.h"
#include "test_support/wait.h"
#include "tyvo_fixture.h"
#include "winutil/unique_handle.h"

namespace {

using nlohmann::json;
using test_support::kVmGuid;
using test_support::VmwpRuns;
using test_support::WaitUntil;
using tyvo_test::CallbackRecorder;
using tyvo_test::TyvoTest;
using tyvo_test::VmOptions;
using winutil::UniqueHandle;
using namespace std::chrono_literals;

// Holds at most one current VM in conf_ and vm_ for the helpers and the teardown. Tests that make
// further handles keep them in locals.
class TyvoWorker : public TyvoTest {
 protected:
  void SetUp() override {
    // The recorder is a single instance shared by all tests of the process, so reports of an
    // earlier test are dropped before this one listens.
    recorder_.Clear();
    ASSERT_EQ(api_.TyvoRegisterReportFn(&CallbackRecorder::OnReport), 0);
  }
  void TearDown() override {
    // The result is ignored because many tests end with a VM that has already stopped or was not
    // started, and the stop then just reports a wrong state. Without this call a failed test could
    // leave its worker running.
    if (vm_ != nullptr) {
      api_.TyvoStopHcsVm(vm_);
    }
  }

  // Builds and starts the VM; the worker's process id.
  DWORD StartVm(VmOptions options = {}) {
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the method still returns, with 0 as the process id if no started report came.
    EXPECT_EQ(tyvo_test::BuildRunnableVm(api_, &conf_, &vm_, options), 0);
    EXPECT_EQ(api_.TyvoStartHcsVm(vm_), 0);
    DWORD pid = 0;
    EXPECT_TRUE(recorder_.WaitFor([&](const CallbackRecorder::Entry& e) {
      if (!e.is_report || e.value != kTyvoReportVmStarted) {
        return false;
      }
      started_report_ = json::parse(std::string(e.text.begin(), e.text.end()));
      pid = started_report_.at("worker_pid").get<DWORD>();
      return true;
    }));
    return pid;
  }
  int32_t State() {
    int32_t state = -1;
    EXPECT_EQ(api_.TyvoGetHcsVmStatus(vm_, &state), 0);
    return state;
  }
  // The last worker_exit line of the journal, or a null value if there is none. Callers poll for a
  // non-null value first, as the line need not be there at the moment the process is gone.
  json LastWorkerExit() {
    json last;
    for (const auto& line : sandbox_.Sim().Journal()) {
      if (line.value("event", "") == "worker_exit") {
        last = line;
      }
    }
    return last;
  }
  bool ReportSeen(uint32_t code) {
    return recorder_.WaitFor(
        [&](const CallbackRecorder::Entry& e) { return e.is_report && e.value == code; });
  }

  CallbackRecorder& recorder_ = CallbackRecorder::Instance();
  json started_report_;
  TyvoConfHandle conf_ = nullptr;
  TyvoVmHandle vm_ = nullptr;
};

TEST_F(TyvoWorker, LauncherOrderStartsAWorkerThatStopEnds) {
  DWORD pid = StartVm();
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(VmwpRuns(pid)) << "vmwp.exe in the process snapshot";
  EXPECT_EQ(started_report_["vm_id"], test_support::kVmIdText);
  EXPECT_EQ(started_report_["pipe_port"], 9001);
  EXPECT_EQ(State(), kTyvoVmRunning);
  EXPECT_EQ(api_.TyvoStartHcsVm(vm_), kTyvoErrorInvalidState);

  ASSERT_EQ(api_.TyvoStopHcsVm(vm_), 0);
  EXPECT_FALSE(VmwpRuns(pid)) << "the stop waits for the worker";
  EXPECT_EQ(State(), kTyvoVmStopped);
  EXPECT_EQ(api_.TyvoStopHcsVm(vm_), kTyvoErrorInvalidState) << "a stopped VM cannot stop";
  EXPECT_EQ(api_.TyvoStartHcsVm(vm_), kTyvoErrorInvalidState)
      << "a stopped VM does not start again";
  EXPECT_TRUE(ReportSeen(kTyvoReportVmStopped));
  ASSERT_TRUE(WaitUntil([&] { return !LastWorkerExit().is_null(); }, 5s));
  EXPECT_EQ(LastWorkerExit()["end"], "stopped");
  EXPECT_EQ(LastWorkerExit()["pid"], pid);

  EXPECT_EQ(api_.TyvoFreeHcsVmConf(conf_), 0);
  EXPECT_EQ(api_.TyvoFreeHcsVm(vm_), 0);
  vm_ = nullptr;
}

TEST_F(TyvoWorker, PowerButtonEndsTheWorkerAfterTheDelay) {
  // The delay leaves time to see the shutting-down state and to press again before the worker
  // ends. Measuring starts just before the press, and the check for 450 ms allows 50 ms of timer
  // tolerance.
  sandbox_.Sim().SetPlan({{"settings", {{"power_button_delay_ms", 500}}}});
  DWORD pid = StartVm();
  auto pressed = std::chrono::steady_clock::now();
  ASSERT_EQ(api_.TyvoPressPowerButton(), 0);
  EXPECT_EQ(State(), kTyvoVmShuttingDown);
  EXPECT_EQ(api_.TyvoPressPowerButton(), 0) << "pressed again while shutting down";
  EXPECT_TRUE(VmwpRuns(pid)) << "the guest takes its time";
  ASSERT_TRUE(WaitUntil([&] { return !VmwpRuns(pid); }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, 450ms);
  EXPECT_EQ(State(), kTyvoVmStopped);
  EXPECT_TRUE(ReportSeen(kTyvoReportVmPoweredOff));
  ASSERT_TRUE(WaitUntil([&] { return !LastWorkerExit().is_null(); }, 5s));
  EXPECT_EQ(LastWorkerExit()["end"], "powered_off");
  EXPECT_EQ(LastWorkerExit()["exit_code"], 0);
  EXPECT_EQ(api_.TyvoPressPowerButton(), kTyvoErrorNotFound) << "no VM runs any more";
  EXPECT_EQ(api_.TyvoStopHcsVm(vm_), kTyvoErrorInvalidState) << "the guest has powered off";
}

TEST_F(TyvoWorker, IgnoredPowerButtonLeavesTheWorkerRunning) {
  sandbox_.Sim().SetPlan(
      {{"settings", {{"power_button_delay_ms", 50}, {"ignore_power_button", true}}}});
  DWORD pid = StartVm();
  ASSERT_EQ(api_.TyvoPressPowerButton(), 0);
  // Ten times the 50 ms delay, so a guest that did react would be gone by now. The state must be
  // running again and not stuck at shutting down.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(VmwpRuns(pid));
  EXPECT_EQ(State(), kTyvoVmRunning);
  ASSERT_EQ(api_.TyvoStopHcsVm(vm_), 0);
  EXPECT_FALSE(VmwpRuns(pid));
}

TEST_F(TyvoWorker, LastHandleStopsTheVmOnlyWhenConfiguredTo) {
  DWORD pid = StartVm({.terminate_on_last_handle_closed = true});
  ASSERT_EQ(api_.TyvoFreeHcsVm(vm_), 0);
  vm_ = nullptr;
  EXPECT_FALSE(VmwpRuns(pid));
  EXPECT_EQ(api_.TyvoFreeHcsVmConf(conf_), 0);

  // Drops the first VM's reports, so that StartVm does not take the old started report, and with
  // it the old process id, for the second VM's.
  recorder_.Clear();
  pid = StartVm({.terminate_on_last_handle_closed = false});
  ASSERT_EQ(api_.TyvoFreeHcsVm(vm_), 0);
  vm_ = nullptr;
  EXPECT_TRUE(VmwpRuns(pid)) << "the VM goes on without a handle";
  TyvoVmHandle another = nullptr;
  // The VM has no handle left but still holds its id, so making another is refused. Stopping by id
  // is then the way to end it, and a second stop finds nothing.
  EXPECT_EQ(api_.TyvoNewHcsVm(conf_, &another), kTyvoErrorAlreadyExists)
      << "the VM id is still in use";
  ASSERT_EQ(api_.TyvoStopHcsVmByGuid(&kVmGuid), 0);
  EXPECT_FALSE(VmwpRuns(pid));
  EXPECT_EQ(api_.TyvoStopHcsVmByGuid(&kVmGuid), kTyvoErrorNotFound);
}

TEST_F(TyvoWorker, StopByIdEndsTheVmBehindAHandle) {
  DWORD pid = StartVm();
  ASSERT_EQ(api_.TyvoStopHcsVmByGuid(&kVmGuid), 0);
  EXPECT_FALSE(VmwpRuns(pid));
  EXPECT_EQ(State(), kTyvoVmStopped);
}

TEST_F(TyvoWorker, MirroredNetworkAttachesToTheRunningVmOfItsConfiguration) {
  ASSERT_EQ(tyvo_test::BuildRunnableVm(api_, &conf_, &vm_, {.mirrored_network = true}), 0);
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(conf_, vm_), kTyvoErrorInvalidState) << "not started";
  ASSERT_EQ(api_.TyvoStartHcsVm(vm_), 0);
  TyvoConfHandle other = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&other), 0);
  // The VM runs and the other configuration is valid, but the VM was not made from it. The pair
  // has to belong together before a network is attached.
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(other, vm_), kTyvoErrorInvalidParameter);
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(conf_, vm_), 0);
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(conf_, vm_), kTyvoErrorAlreadyExists);
}

TEST_F(TyvoWorker, DefaultNetworkRefusesTheMirroredOne) {
  StartVm();
  EXPECT_EQ(api_.TyvoAddMirroredNetwork(conf_, vm_), kTyvoErrorMirroredNetworkFailed);
}

TEST_F(TyvoWorker, PausedVmCanBeSavedAndResumed) {
  DWORD pid = StartVm();
  ASSERT_EQ(api_.TyvoPauseHcsVm(vm_), 0);
  EXPECT_EQ(State(), kTyvoVmPaused);
  EXPECT_EQ(api_.TyvoPressPowerButton(), kTyvoErrorNotFound) << "a paused guest cannot react";
  std::wstring saved = sandbox_.Dir() + L"saved.json";
  ASSERT_EQ(api_.TyvoSaveHcsVm(vm_, saved.c_str()), 0);
  EXPECT_EQ(json::parse(test_support::ReadFileText(saved))["vm_id"], test_support::kVmIdText);
  ASSERT_EQ(api_.TyvoResumeHcsVm(vm_), 0);
  EXPECT_EQ(State(), kTyvoVmRunning);
  EXPECT_TRUE(VmwpRuns(pid));
}

TEST_F(TyvoWorker, WorkerKilledFromOutsideIsReported) {
  DWORD pid = StartVm();
  UniqueHandle worker(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  ASSERT_TRUE(worker);
  ASSERT_TRUE(TerminateProcess(worker.get(), 9));
  // Code 9 was chosen by this test, so finding it in the journal shows that the outside kill was
  // noticed and not mistaken for a stop or a power-off, which are recorded as "stopped" and
  // "powered_off".
  EXPECT_TRUE(ReportSeen(kTyvoReportVmExited));
  EXPECT_EQ(State(), kTyvoVmStopped);
  ASSERT_TRUE(WaitUntil([&] { return !LastWorkerExit().is_null(); }, 5s));
  EXPECT_EQ(LastWorkerExit()["end"], "exited");
  EXPECT_EQ(LastWorkerExit()["exit_code"], 9);
}

TEST_F(TyvoWorker, MissingWorkerExecutableFailsTheStart) {
  sandbox_.Sim().SetPlan({{"settings", {{"worker_path", "C:\\no\\such\\vmwp.exe"}}}});
  ASSERT_EQ(tyvo_test::BuildRunnableVm(api_, &conf_, &vm_), 0);
  EXPECT_EQ(api_.TyvoStartHcsVm(vm_), ERROR_PATH_NOT_FOUND);
  // The start returns the Windows error itself and leaves the VM in the created state, so there is
  // no worker to clear up.
  EXPECT_EQ(State(), kTyvoVmCreated);
}

// A VM made to end with its last handle ends with the process that held
// the handle; any other VM outlives it, as a real one does.
TEST_F(TyvoWorker, WorkerEndsWithItsLibraryProcessOnlyWhenConfiguredTo) {
  for (const bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "terminate on last handle closed" : "outliving");
    test_support::ChildOptions options;
    options.capture_stderr = true;
    const auto probe = test_support::ChildProcess::Start(
        L"tyvo_probe.exe", {ends ? L"start-vm" : L"start-vm-outliving", sandbox_.DllPath()},
        options);
    ASSERT_NE(probe, nullptr);
    probe->WaitForOutput("\n", 30000);
    const std::string output = probe->Output();
    // Tests for a prefix: rfind from position 0 can match only at the start. The prefix has 7
    // characters, so "worker 1234" gives 1234 from substr(7), and stoul stops at the line break.
    ASSERT_EQ(output.rfind("worker ", 0), 0u) << output;
    const DWORD pid = static_cast<DWORD>(std::stoul(output.substr(7)));
    ASSERT_TRUE(VmwpRuns(pid));
    // Opened while the worker is known to run. Windows does not reuse a process id while a handle
    // to the process is open, so the later snapshots cannot match a stranger, and the handle also
    // serves to end the worker.
    UniqueHandle worker(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(worker);

    // The probe is killed, not asked to leave, so none of its own code can stop the VM. What
    // happens to the worker follows only from the system closing the probe's handles.
    ASSERT_TRUE(TerminateProcess(probe->Process(), 1));
    WaitForSingleObject(probe->Process(), INFINITE);
    if (ends) {
      EXPECT_TRUE(WaitUntil([&] { return !VmwpRuns(pid); }, 5s)) << "orphaned vmwp.exe " << pid;
    } else {
      // Survival has no event to wait for, so the test gives a wrong ending time to happen before
      // it looks.
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(VmwpRuns(pid)) << "the VM outlives its host";
    }
    // No worker of this test stays behind.
    TerminateProcess(worker.get(), 9);
    WaitForSingleObject(worker.get(), 5000);
  }
}

// Adds a capture and access to both ends of the console: what the guest's side recorded as
// delivered and what the capture wrote to its files.
class TyvoGuestConsole : public TyvoWorker {
 protected:
  // A capture of COM1 (or of another pipe) into a file of the sandbox.
  void StartCapture(const wchar_t* pipe_name, uint32_t max_size) {
    ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg_), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg_, pipe_name), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, file_.c_str()), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxSize(dmesg_, max_size), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxCount(dmesg_, kMaxCount), 0);
    ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  }
  std::string Captured() const { return test_support::ReadRotatedLog(file_, kMaxCount); }
  // The worker records a line once the pipe has it; the capture reads it
  // right after.
  bool RecordMatchesCapture() {
    return WaitUntil([&] { return sandbox_.Sim().GuestConsole() == Captured(); }, 5s);
  }
  // Call it before StartVm, as the tests do. One tick per millisecond with 4 lines each asks for
  // up to 4000 lines a second, so files rotate quickly and a stop lands mid-stream. The two
  // console settings overwrite any the caller passed.
  void FastConsole(json settings = json::object()) {
    settings["console_interval_ms"] = 1;
    settings["console_lines_per_tick"] = 4;
    sandbox_.Sim().SetPlan({{"settings", settings}});
  }

  // Given both to the library as its file limit and to the reader, so that Captured looks for as
  // many rotated files as the capture may keep.
  static constexpr uint32_t kMaxCount = 30;
  const std::wstring file_ = sandbox_.Dir() + L"kernel.log";
  TyvoDmesgHandle dmesg_ = nullptr;
};

// The capture is stopped while the guest goes on writing: it keeps every
// line that was in the pipe by then, may keep the next ones, and gets none
// after it has let go.
TEST_F(TyvoGuestConsole, TheCaptureHoldsByteForByteWhatTheGuestWroteUntilItsStop) {
  FastConsole();
  // Already trying when the VM starts, so that the guest's first lines are
  // still in the backlog when it connects.
  StartCapture(tyvo_test::kComPort1, 4096);
  StartVm();
  ASSERT_TRUE(WaitUntil([&] { return test_support::FileExists(file_ + L".3"); }, 20s))
      << "three rotations";
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  const std::string captured = Captured();
  // The stop time decides which writes the capture owes. Lines written after it may be missing
  // without counting as a mismatch.
  const test_support::CaptureEnd end{sandbox_.Sim().CaptureStopQpc()};
  ASSERT_TRUE(end.stop_qpc);
  EXPECT_EQ(test_support::KernelLogMismatch(captured, sandbox_.Sim().ConsoleWrites(), end), "");
  EXPECT_EQ(captured.rfind("[    0.000000] Linux version ", 0), 0u) << captured.substr(0, 80);

  // The guest is still writing, so the record grows while the files must not. The comparison is
  // repeated with the longer record and the same stop time.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Captured(), captured);
  EXPECT_EQ(test_support::KernelLogMismatch(captured, sandbox_.Sim().ConsoleWrites(), end), "");
}

// Captures taken one after another from a guest that writes fast, each
// stopped mid-stream: each owes the lines the pipe took for it before its
// stop, the one a stop catches in the pipe included.
TEST_F(TyvoGuestConsole, EachCaptureOfASeriesKeepsWhatWasInThePipeAtItsStop) {
  FastConsole();
  StartVm();
  constexpr int kCaptures = 25;
  std::vector<std::wstring> files;
  for (int i = 0; i < kCaptures; ++i) {
    files.push_back(sandbox_.Dir() + L"kernel-" + std::to_wstring(i) + L".log");
    TyvoDmesgHandle dmesg = nullptr;
    ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg, tyvo_test::kComPort1), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg, files.back().c_str()), 0);
    ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg), 0);
    // Connected (so that capture i is the worker's reader i + 1), then a
    // stop at a different point of the stream each time.
    ASSERT_TRUE(WaitUntil([&] { return !test_support::ReadFileText(files.back()).empty(); }, 5s));
    // The pause runs from 0 to 6 ms and starts over, so capture 8 waits 1 ms. This spreads the
    // stops over different points of the guest's writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg), 0);
    ASSERT_EQ(api_.TyvoFreeHcsVmDmesg(dmesg), 0);
  }
  const auto stops = sandbox_.Sim().Events("dmesg_stopping");
  // The events are matched to captures by position, so their number is checked before stops[i] is
  // used.
  ASSERT_EQ(stops.size(), static_cast<size_t>(kCaptures));
  const auto writes = sandbox_.Sim().ConsoleWrites();
  for (int i = 0; i < kCaptures; ++i) {
    std::vector<test_support::ConsoleWrite> own;
    for (const auto& write : writes) {
      // The worker counts its readers from 1, so the writes of capture 0 carry connection 1 and
      // those of capture 24 carry connection 25.
      if (write.connection == static_cast<uint64_t>(i) + 1) own.push_back(write);
    }
    const test_support::CaptureEnd end{stops[i].value("qpc", int64_t{0})};
    EXPECT_EQ(test_support::KernelLogMismatch(test_support::ReadFileText(files[i]), own, end), "")
        << "capture " << i;
  }
}

TEST_F(TyvoGuestConsole, AGuestThatPoweredOffWritesNoMore) {
  FastConsole({{"power_button_delay_ms", 300}});
  const DWORD pid = StartVm();
  StartCapture(tyvo_test::kComPort1, 3145728);
  ASSERT_EQ(api_.TyvoPressPowerButton(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !VmwpRuns(pid); }, 5s));
  ASSERT_TRUE(RecordMatchesCapture());
  const std::string captured = Captured();
  EXPECT_NE(captured.find("] reboot: Power down\n"), std::string::npos);
  // The distance from the last match to the end equals the length of the text, 21 characters, only
  // if nothing follows it. With 1000 characters captured, the match must start at 979.
  EXPECT_EQ(captured.size() - captured.rfind("] reboot: Power down\n"),
            std::string("] reboot: Power down\n").size())
      << "its last line";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Captured(), captured);
  // The capture outlives the guest: it still counts as running after the worker is gone, so
  // stopping it succeeds.
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
}

TEST_F(TyvoGuestConsole, ACaptureOfAnotherPipeGetsNothing) {
  FastConsole();
  StartVm();
  StartCapture(L"\\\\.\\pipe\\not_the_vm_uart", 3145728);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  // Both ends must be empty. With nobody reading the VM's pipe, the worker has no delivered line
  // to record either.
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(sandbox_.Sim().GuestConsole(), "") << "nothing was delivered";
}

}  // namespace
