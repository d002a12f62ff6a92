/*
 * Answers the queries by running the matching job on the main loop while the calling thread waits.
 * Each responder only pairs a set of log texts with a job; AnswerFromMainLoop adds the loop, and
 * AnswerFromLoop does the logging, the waiting and the conversion of the result to JSON.
 */
#include "ipc/responders.h"

#include <windows.h>

#include <functional>
#include <utility>

#include "ipc/jobs.h"
#include "ipc/loop_answer.h"
#include "loop/main_loop_context.h"

namespace ipc::responser_register {
namespace {

// No "{}" in this entry text, so the responder's name that is passed along with it does not show
// in the log.
constexpr ResponderTexts kConfigTexts{
    "[IPC] On config", "[IPC] On config end {} {}", "[IPC] On config wait error {}"};
// The log spells this query HCN where the function names say HCS, which matters when searching a
// log for it.
constexpr ResponderTexts kNetworkTexts{"[IPC] On kCreateOskvarVmHCNNetWork {}",
                                       "[IPC] On kCreateOskvarVmHCNNetWork end {} {}",
                                       "[IPC] On kCreateOskvarVmHCNNetWork wait error {}"};
constexpr ResponderTexts kRuntimeWorkerTexts{
    "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker {}",
    "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker end {} {}",
    "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker wait error {}"};
constexpr ResponderTexts kRunTexts{"[IPC] On kRunOskvarVmHCS {}",
                                   "[IPC] On kRunOskvarVmHCS end {} {}",
                                   "[IPC] On kRunOskvarVmHCS wait error {}"};
constexpr ResponderTexts kPowerOffTexts{
    "[IPC] On power off", "[IPC] On power off end {} {}", "[IPC] On power off wait error {}"};
constexpr ResponderTexts kStopTexts{"[IPC] On stop", "[IPC] On stop end {} {}",
                                    "[IPC] On stop wait error {}"};
constexpr ResponderTexts kPowerButtonTexts{"[IPC] On PressPowerButton",
                                           "[IPC] On PressPowerButton end {} {}",
                                           "[IPC] On PressPowerButton wait error {}"};

// The job is taken by value and moved on, which spares the configuration job another copy of its
// JSON document.
nlohmann::json AnswerFromMainLoop(const ResponderTexts& texts, std::function<int32_t()> job) {
  // No time limit is passed, so the default kNoTimeout applies and a job that hangs holds its
  // caller too.
  return AnswerFromLoop(ovm::loop::g_main_loop, texts, std::move(job));
}

}  // namespace

nlohmann::json OnSendOskvarVmConfig(const nlohmann::json& request) {
  // The job reads its own copy: the caller's request is not ours to keep
  // once this responder has returned.
  return AnswerFromMainLoop(kConfigTexts,
                            [request] { return HandleSendOskvarVmConfig(request); });
}

nlohmann::json OnCreateOskvarVmHCSNetWork(const nlohmann::json&) {
  // Sent from the calling thread before the job is queued, so it appears even while the main loop
  // is busy.
  OutputDebugStringW(L"[IPC] On kCreateOskvarVmHCNNetWork");
  return AnswerFromMainLoop(kNetworkTexts, &HandleCreateOskvarVmHCSNetWork);
}

nlohmann::json OnCreateOskvarVmHCSVMRuntimeWorker(const nlohmann::json&) {
  // The job needs nothing from the request, so its address alone converts to the std::function.
  return AnswerFromMainLoop(kRuntimeWorkerTexts, &HandleCreateOskvarVmHCSVMRuntimeWorker);
}

nlohmann::json OnRunOskvarVmHCS(const nlohmann::json&) {
  return AnswerFromMainLoop(kRunTexts, &HandleRunOskvarVmHCS);
}

nlohmann::json OnPowerOffOskvarVmHCS(const nlohmann::json&) {
  // Success can also mean that the job was skipped because the system is shutting down; only the
  // log tells the two apart.
  return AnswerFromMainLoop(kPowerOffTexts, &HandlePowerOffOskvarVmHCS);
}

nlohmann::json OnStopOskvarVmHCS(const nlohmann::json&) {
  return AnswerFromMainLoop(kStopTexts, &HandleStopOskvarVmHCS);
}

nlohmann::json OnPressPowerButtonHCS(const nlohmann::json&) {
  return AnswerFromMainLoop(kPowerButtonTexts, &HandlePressPowerButtonHCS);
}

}  // namespace ipc::responser_register
