// Live handles counted by kind, on demand and at process exit, and faults
// that leave a handle behind although the call failed.
#include <functional>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "tyvo_fixture.h"

namespace {

using nlohmann::json;
using tyvo_test::TyvoTest;

class TyvoHandles : public TyvoTest {
 protected:
  // Reads the report that ReportLiveHandles leaves in the journal, so that must be called first
  // for the counts to be current.
  json LastReport() { return sandbox_.Sim().LiveHandles("demand"); }
};

TEST_F(TyvoHandles, LiveHandlesAreCountedByKindUntilFreed) {
  // Starting from zero shows that no handles of an earlier test are counted here.
  EXPECT_EQ(sandbox_.ReportLiveHandles(), 0u);
  EXPECT_EQ(LastReport(), (json{{"conf", 0}, {"vm", 0}, {"dmesg", 0}, {"fwd", 0}}));

  TyvoConfHandle kept = nullptr, freed = nullptr;
  TyvoDmesgHandle dmesg = nullptr;
  TyvoForwarderHandle forwarder = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&kept), 0);
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&freed), 0);
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
  ASSERT_EQ(api_.TyvoNewLdtForwarder(&forwarder), 0);
  ASSERT_EQ(api_.TyvoFreeHcsVmConf(freed), 0);
  ASSERT_EQ(api_.TyvoFreeLdtForwarder(forwarder), 0);
  // If a failed free lowered the count, the totals below would come out too small.
  EXPECT_NE(api_.TyvoFreeHcsVmConf(freed), 0) << "a second free changes nothing";
  EXPECT_NE(api_.TyvoFreeLdtForwarder(nullptr), 0);

  // Four handles were made and two freed, which leaves one configuration and one kernel log.
  EXPECT_EQ(sandbox_.ReportLiveHandles(), 2u);
  EXPECT_EQ(LastReport(), (json{{"conf", 1}, {"vm", 0}, {"dmesg", 1}, {"fwd", 0}}));
}

TEST_F(TyvoHandles, APartialFaultStoresACountedHandleAndFailsTheCall) {
  // One export that makes a handle, with the kind it is counted under and the call that frees it.
  // The functions take void pointers so that a single loop can serve three handle types.
  struct Case {
    const char* export_name;
    const char* kind;
    std::function<int32_t(void**)> make;
    std::function<int32_t(void*)> free;
  };
  const Case cases[] = {
      {"TyvoNewHcsVmConf", "conf",
       [&](void** out) { return api_.TyvoNewHcsVmConf(reinterpret_cast<TyvoConfHandle*>(out)); },
       [&](void* h) { return api_.TyvoFreeHcsVmConf(static_cast<TyvoConfHandle>(h)); }},
      {"TyvoNewHcsVmDmesg", "dmesg",
       [&](void** out) {
         return api_.TyvoNewHcsVmDmesg(reinterpret_cast<TyvoDmesgHandle*>(out));
       },
       [&](void* h) { return api_.TyvoFreeHcsVmDmesg(static_cast<TyvoDmesgHandle>(h)); }},
      {"TyvoNewLdtForwarder", "fwd",
       [&](void** out) {
         return api_.TyvoNewLdtForwarder(reinterpret_cast<TyvoForwarderHandle*>(out));
       },
       [&](void* h) { return api_.TyvoFreeLdtForwarder(static_cast<TyvoForwarderHandle>(h)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.export_name);
    // partial lets the call do its work and store the handle, and only then replaces the result
    // with the error.
    sandbox_.Sim().SetFaults({{c.export_name, {{"error", 1122}, {"partial", true}}}});
    void* handle = nullptr;
    EXPECT_EQ(c.make(&handle), 1122);
    ASSERT_NE(handle, nullptr) << "stored although the call failed";
    // Exactly one, because every round frees its own handle before the next begins.
    EXPECT_EQ(sandbox_.ReportLiveHandles(), 1u);
    EXPECT_EQ(LastReport()[c.kind], 1);
    const json line = sandbox_.Sim().Calls(c.export_name).back();
    EXPECT_EQ(line["fault"], "partial");
    // The journal keeps both results: 0 from the work itself and 1122 as the caller saw it.
    EXPECT_EQ(line["work_result"], 0);
    EXPECT_EQ(line["result"], 1122);
    EXPECT_TRUE(line.contains("out"));
    EXPECT_EQ(c.free(handle), 0) << "the handle is real";
    EXPECT_EQ(sandbox_.ReportLiveHandles(), 0u);
  }
}

TEST_F(TyvoHandles, APartialRuleNeedsAnError) {
  // partial together with a delay but no error makes the whole plan invalid, so the call below
  // runs normally and the journal's last plan event has ok set to false.
  sandbox_.Sim().SetFaults({{"TyvoNewHcsVmConf", {{"delay_ms", 1}, {"partial", true}}}});
  TyvoConfHandle conf = nullptr;
  EXPECT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
  const auto plans = sandbox_.Sim().Events("fault_plan");
  ASSERT_FALSE(plans.empty());
  EXPECT_FALSE(plans.back()["ok"].get<bool>());
}

TEST_F(TyvoHandles, AProcessThatExitsReportsWhatItLeft) {
  // The exit report needs a process that really ends, so a child makes the handles and leaves them
  // open.
  const auto probe =
      test_support::RunChild(L"tyvo_probe.exe", {L"leave-handles", sandbox_.DllPath()});
  ASSERT_TRUE(probe.finished);
  ASSERT_EQ(probe.exit_code, 0u);
  EXPECT_EQ(sandbox_.Sim().LiveHandles("exit"),
            (json{{"conf", 1}, {"vm", 0}, {"dmesg", 1}, {"fwd", 0}}));
  const auto exits = sandbox_.Sim().Events("live_handles");
  // This test never asks for a report itself, so the one event is the child's exit report, and its
  // total of 2 is the sum of the kinds above.
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["total"], 2);
  EXPECT_TRUE(exits[0].contains("seq"));
}

}  // namespace
