/*
 * Tests how the VM's worker process is found: by exact executable name, then by the account it
 * runs under. Processes started under chosen file names exercise the listing, and a VM started
 * through the fixture supplies a worker under the wrong account. The account query and the scoped
 * privilege are tested on their own.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corelib/system.h"
#include "sleeper_process.h"
#include "test_support/temp_dir.h"
#include "tyvo_vm_fixture.h"
#include "vm/result_codes.h"
#include "vm/vm_guid.h"
#include "vm/vm_worker_lookup.h"
#include "winutil/unique_handle.h"

namespace vm_test {
namespace {

using WorkerLookupTest = TyvoVmTest;

TEST_F(WorkerLookupTest, NoWorkerProcessNoMatch) {
  // A leftover worker would also upset the exact lists and counts expected in later tests.
  ASSERT_TRUE(ovm::ListVmwpProcesses().empty()) << "a vmwp.exe of another run is still there";
  EXPECT_FALSE(ovm::FindVmWorkerProcess().found);
}

TEST_F(WorkerLookupTest, ListsOnlyTheExactExecutableName) {
  // Each process gets its own folder, since equal names, or names differing only in case, would
  // collide in one.
  const std::wstring root = test_support::TempDirUntilExit(L"names").Path() + L"\\";
  const SleeperProcess exact(root + L"a\\", L"vmwp.exe");
  const SleeperProcess upper(root + L"b\\", L"VMWP.exe");
  const SleeperProcess longer(root + L"c\\", L"vmwp.exe.exe");
  const SleeperProcess prefixed(root + L"d\\", L"xvmwp.exe");
  const SleeperProcess second(root + L"e\\", L"vmwp.exe");
  for (const SleeperProcess* process : {&exact, &upper, &longer, &prefixed, &second}) {
    // Had a process failed to start, its absence from the list would prove nothing.
    ASSERT_NE(process->Pid(), 0u);
  }
  std::vector<uint32_t> listed = ovm::ListVmwpProcesses();
  // Both sides are sorted because this test is about membership, not snapshot order.
  std::sort(listed.begin(), listed.end());
  std::vector<uint32_t> expected = {exact.Pid(), second.Pid()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// This test process runs under the harness's account, not the VM's: the
// simulator's running worker is listed but not taken for the VM's.
TEST_F(WorkerLookupTest, WorkerUnderAnotherAccountIsNotTheVms) {
  std::wstring user, domain;
  ASSERT_EQ(ovm::GetProcessAccount(GetCurrentProcessId(), &user, &domain), S_OK);
  // If the accounts were equal, the final expectation would no longer test a mismatch.
  ASSERT_NE(user, ovm::kVmGuidText);
  ovm::TyvoVm& vm = MakeVm();
  ASSERT_EQ(PrepareRuntimeWorker(vm), ovm::kResultOk);
  ASSERT_EQ(vm.RunHcsVM(), ovm::kResultOk);
  EXPECT_EQ(ovm::ListVmwpProcesses().size(), 1u);
  EXPECT_FALSE(ovm::FindVmWorkerProcess().found);
}

TEST_F(WorkerLookupTest, AccountOfAProcess) {
  // Marker values: a failed query must leave both strings as they were, and a successful one must
  // replace them.
  std::wstring user = L"kept", domain = L"kept";
  EXPECT_EQ(ovm::GetProcessAccount(0xFFFFFFF0u, &user, &domain), E_FAIL);
  EXPECT_EQ(user, L"kept");
  EXPECT_EQ(domain, L"kept");

  ASSERT_EQ(ovm::GetProcessAccount(GetCurrentProcessId(), &user, &domain), S_OK);
  wchar_t expected[256] = L"";
  GetEnvironmentVariableW(L"USERNAME", expected, 256);
  EXPECT_EQ(user, expected);
  EXPECT_FALSE(domain.empty());
  EXPECT_NE(domain, L"kept");
}

// Whether the process token's privilege is switched on now.
bool PrivilegeEnabled(const wchar_t* name) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const winutil::UniqueHandle token(raw);
  LUID luid = {};
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
  PRIVILEGE_SET set = {};
  set.PrivilegeCount = 1;
  set.Control = PRIVILEGE_SET_ALL_NECESSARY;
  set.Privilege[0].Luid = luid;
  BOOL enabled = FALSE;
  // A failed check also gives false, so the expectation of true inside the scope below is what
  // shows that the query works.
  return PrivilegeCheck(token.get(), &set, &enabled) && enabled;
}

TEST_F(WorkerLookupTest, ScopedPrivilegeSwitchesBackOnlyWhatItSwitchedOn) {
  constexpr wchar_t kDebug[] = L"SeDebugPrivilege";
  // Switched off first, so that ScopedPrivilege has something to switch on and later restore.
  ASSERT_TRUE(base::system::PrivilegeToken::AdjustPrivilegeToken(false, kDebug));
  ASSERT_FALSE(PrivilegeEnabled(kDebug));
  {
    const ovm::ScopedPrivilege privilege(kDebug);
    EXPECT_TRUE(privilege.enabled);
    EXPECT_STREQ(privilege.name, kDebug);
    EXPECT_TRUE(PrivilegeEnabled(kDebug));
  }
  EXPECT_FALSE(PrivilegeEnabled(kDebug));

  // A name the system doesn't know must leave enabled false.
  const ovm::ScopedPrivilege unknown(L"SeNoSuchPrivilege");
  EXPECT_FALSE(unknown.enabled);
}

}  // namespace
}  // namespace vm_test
