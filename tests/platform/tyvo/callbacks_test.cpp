/*
 * Installs the process-wide recorder as the library's log and report callbacks and checks where,
 * in what order and above which level log lines arrive. Lines are delivered on another thread, so
 * a test makes its calls, waits for a line it expects last, and only then reads the recorded
 * entries.
 */
#include <string>

#include "callback_recorder.h"
#include "tyvo_fixture.h"

namespace {

using tyvo_test::CallbackRecorder;
using tyvo_test::TyvoTest;

bool Contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

class TyvoCallbacks : public TyvoTest {
 protected:
  void SetUp() override {
    // The recorder outlives each test, so lines from an earlier one would otherwise count here.
    recorder_.Clear();
    ASSERT_EQ(api_.TyvoRegisterLogFn(&CallbackRecorder::OnLog), 0);
    ASSERT_EQ(api_.TyvoRegisterReportFn(&CallbackRecorder::OnReport), 0);
  }
  CallbackRecorder& recorder_ = CallbackRecorder::Instance();
};

TEST_F(TyvoCallbacks, LogLinesArriveOnALibraryThreadThatMayCallBackIn) {
  // Calling into the library from its own callback would hang if the
  // callback ran under a library lock.
  int32_t nested = -1;
  // The null handle makes the nested call fail in a known way, so its result can be told from the
  // initial -1.
  recorder_.SetHook([&] {
    uint32_t count = 0;
    TyvoConfHandle none = nullptr;
    nested = api_.TyvoGetHcsVmDiskCount(none, &count);
  });
  TyvoConfHandle conf = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
  ASSERT_TRUE(recorder_.WaitFor([](const CallbackRecorder::Entry& e) {
    return !e.is_report && e.value == kTyvoLogInfo && Contains(e.text, L"conf#1 created");
  }));
  // The hook refers to locals of this test, so it comes out before they go.
  recorder_.SetHook(nullptr);
  for (const auto& entry : recorder_.Entries()) {
    EXPECT_NE(entry.thread_id, GetCurrentThreadId()) << "callback on the caller's thread";
  }
  // Still -1 would mean that the nested call never returned.
  EXPECT_EQ(nested, kTyvoErrorInvalidHandle);
}

TEST_F(TyvoCallbacks, LoggerLevelFiltersInOrder) {
  ASSERT_EQ(api_.TyvoSetLoggerLevel(kTyvoLogWarning), 0);
  TyvoConfHandle conf = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);  // info: filtered out
  EXPECT_EQ(api_.TyvoSetHcsVmProcessorCount(conf, 0), kTyvoErrorInvalidParameter);  // warning
  ASSERT_EQ(api_.TyvoSetLoggerLevel(kTyvoLogDebug), 0);
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);  // info again
  // Lines arrive in order, so once conf#2 is seen, a line for conf#1 would already be recorded if
  // it had passed the filter.
  ASSERT_TRUE(recorder_.WaitFor(
      [](const CallbackRecorder::Entry& e) { return Contains(e.text, L"conf#2 created"); }));

  auto entries = recorder_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].value, static_cast<uint32_t>(kTyvoLogWarning));
  EXPECT_TRUE(Contains(entries[0].text, L"TyvoSetHcsVmProcessorCount failed with 87"))
      << entries[0].text;
  EXPECT_TRUE(Contains(entries[1].text, L"conf#2 created"));
}

}  // namespace
