// Run once per account name: ctest starts this executable with USER set to
// the VM's id, to variants of it, and to the harness's own user. Under Wine
// every process then shows that account, so the lookup must accept exactly
// the VM's id in upper case without braces.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "sleeper_process.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "tyvo_vm_fixture.h"
#include "vm/result_codes.h"
#include "vm/vm_guid.h"
#include "vm/vm_worker_lookup.h"

namespace vm_test {
namespace {

using test_support::Utf8;

class WorkerAccountTest : public TyvoVmTest {
 protected:
  void SetUp() override {
    TyvoVmTest::SetUp();
    std::wstring domain;
    ASSERT_EQ(ovm::GetProcessAccount(GetCurrentProcessId(), &account_, &domain), S_OK);
    // Wine names every process's account after USER, which each registration
    // sets: the account must be the one the registration meant.
    wchar_t expected[256] = L"";
    if (GetEnvironmentVariableW(L"USER", expected, 256) > 0) {
      ASSERT_EQ(account_, expected);
    }
    is_vm_account_ = account_ == ovm::kVmGuidText;
  }

  std::wstring account_;
  bool is_vm_account_ = false;
};

TEST_F(WorkerAccountTest, SimulatorsWorkerWhileTheVmRuns) {
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  ASSERT_EQ(vm.RunHcsVM(), ovm::kResultOk);
  const std::vector<uint32_t> workers = ovm::ListVmwpProcesses();
  ASSERT_EQ(workers.size(), 1u);

  const ovm::VmWorkerProcess found = ovm::FindVmWorkerProcess();
  EXPECT_EQ(found.found, is_vm_account_) << Utf8(account_);
  if (is_vm_account_) {
    EXPECT_EQ(found.pid, workers[0]);
  }

  ASSERT_EQ(vm.Shutdown(), ovm::kResultOk);
  EXPECT_FALSE(ovm::FindVmWorkerProcess().found);
}

TEST_F(WorkerAccountTest, FirstExactlyNamedProcessInSnapshotOrder) {
  const std::wstring root = test_support::TempDirUntilExit(L"account").Path() + L"\\";
  const SleeperProcess upper(root + L"a\\", L"VMWP.exe");
  const SleeperProcess first(root + L"b\\", L"vmwp.exe");
  const SleeperProcess second(root + L"c\\", L"vmwp.exe");
  const std::vector<uint32_t> listed = ovm::ListVmwpProcesses();
  ASSERT_EQ(listed.size(), 2u);

  const ovm::VmWorkerProcess found = ovm::FindVmWorkerProcess();
  EXPECT_EQ(found.found, is_vm_account_) << Utf8(account_);
  if (is_vm_account_) {
    EXPECT_EQ(found.pid, listed[0]);
  }
}

}  // namespace
}  // namespace vm_test
