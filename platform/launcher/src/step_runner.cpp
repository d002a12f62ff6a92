/*
 * Dispatches each step on its kind. Sleeps, bus waits and kills are handled inline in Run, while
 * queries and exit waits go to RunQuery and RunWaitExit, which print their own JSON line before
 * handing back the verdict. Run only sums the false verdicts, so its result is 0 when every step
 * passed. Durations come from the steady clock, so a change of the system time cannot distort
 * them.
 */
#include "step_runner.h"

#include <windows.h>

#include <chrono>

#include "json_lines.h"
#include "msgbus/msgbus.h"

namespace launcher {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Code = ipc::IpcQuerier::Code;

constexpr DWORD kPeerPollMs = 20;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int StepRunner::Run(const std::vector<Step>& steps) {
  int failures = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // Output numbers steps from 1, so steps[0] is reported as step 1.
    const int index = static_cast<int>(i) + 1;
    bool ok = true;
    switch (step.kind) {
      case Step::Kind::kQuery:
        ok = RunQuery(index, step);
        break;
      case Step::Kind::kSleep:
        Sleep(step.ms);
        JsonLines::Instance().Print({{"event", "sleep"}, {"step", index}, {"ms", step.ms}});
        break;
      case Step::Kind::kWaitSync:
      case Step::Kind::kWaitNotice: {
        const bool sync = step.kind == Step::Kind::kWaitSync;
        const auto start = Clock::now();
        // Without a bus the && stops before either wait, so the step fails at once with a duration
        // near zero.
        ok = bus_ && (sync ? bus_->WaitSync(step.ms) : bus_->WaitNotice(step.ms));
        JsonLines::Instance().Print({{"event", sync ? "wait_sync" : "wait_notice"},
                                     {"step", index},
                                     {"ok", ok},
                                     {"ms", MsBetween(start, Clock::now())}});
        break;
      }
      case Step::Kind::kWaitExit:
        ok = RunWaitExit(index, step);
        break;
      case Step::Kind::kKill:
        // ok tells whether there was a host to kill, not how the kill went.
        ok = host_ != nullptr;
        if (host_) host_->Kill();
        JsonLines::Instance().Print({{"event", "killed"}, {"step", index}, {"ok", ok}});
        break;
    }
    if (!ok) ++failures;
  }
  return failures;
}

bool StepRunner::RunQuery(int index, const Step& step) {
  const uint32_t timeout = step.timeout_ms.value_or(default_timeout_ms_);
  const auto start = Clock::now();
  // One deadline covers all attempts together; a retry gets only what is left of it, not a fresh
  // timeout.
  const auto deadline = start + std::chrono::milliseconds(timeout);
  const auto peer = ipc::ClientType::kOskvarVm;
  const auto id = static_cast<ipc::QueryId>(step.query_id);
  const auto ask = [&](int64_t timeout_ms) {
    return ipc::IpcQuerier::QueryImpl(peer, id, step.payload, static_cast<uint64_t>(timeout_ms),
                                      std::nullopt, std::nullopt);
  };
  // Moves forward with each retry, so "ms" times the last attempt alone and the wait for the peer
  // shows up separately as "waited_ms".
  Clock::time_point sent = start;
  std::pair<Code, json> result = ask(timeout);
  // Nothing is sent while the peer has no pipe, so asking again is safe; a
  // host that has exited will never make one.
  while (result.first == Code::kNoPeer && !(host_ && host_->HasExited())) {
    Sleep(kPeerPollMs);
    sent = Clock::now();
    // Rounding up keeps a last fraction usable: 0.4 ms left becomes a 1 ms attempt, where
    // truncation would give 0 and stop early. When nothing is left, the loop ends with the earlier
    // kNoPeer result.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - sent).count();
    if (left <= 0) break;
    result = ask(left);
  }
  const auto done = Clock::now();
  bool ok = true;
  // An expected transport code replaces the normal check, so a step can pass on a failed query,
  // and the reply is then not compared. Otherwise the transport must be kOk, and the reply must
  // match if one is expected.
  if (step.expect_transport) {
    ok = static_cast<int32_t>(result.first) == *step.expect_transport;
  } else {
    ok = result.first == Code::kOk && (!step.expect || result.second == *step.expect);
  }
  nlohmann::ordered_json line{{"event", "reply"},
                              {"step", index},
                              {"query", step.query_id},
                              {"transport", ipc::IpcQuerier::CodeName(result.first)},
                              {"reply", result.second},
                              {"ms", MsBetween(sent, done)},
                              {"ok", ok}};
  if (const std::string name = QueryName(step.query_id); !name.empty()) line["name"] = name;
  // Without a retry sent equals start, and a retry comes after a sleep of kPeerPollMs, so this
  // member appears only when the peer was waited for.
  if (sent > start + std::chrono::milliseconds(1)) line["waited_ms"] = MsBetween(start, sent);
  if (step.expect) line["expected"] = *step.expect;
  if (step.expect_transport) {
    line["expected_transport"] =
        ipc::IpcQuerier::CodeName(static_cast<Code>(*step.expect_transport));
  }
  JsonLines::Instance().Print(line);
  return ok;
}

bool StepRunner::RunWaitExit(int index, const Step& step) {
  nlohmann::ordered_json line{{"event", "host_exit"}, {"step", index}};
  if (!host_) {
    line["ok"] = false;
    line["error"] = "no host was started";
    JsonLines::Instance().Print(line);
    return false;
  }
  const auto code = host_->WaitExit(step.ms);
  bool ok = code.has_value();
  if (code) {
    line["exit_code"] = *code;
    // Failure codes are often known in either form: 0xC0000005 prints as 3221225477 above and as
    // -1073741819 here.
    line["exit_code_signed"] = static_cast<int32_t>(*code);
    if (step.expect_exit) {
      // The cast lets a step give a negative code: -1 becomes 0xFFFFFFFF and matches a host that
      // exited with that value.
      ok = *code == static_cast<DWORD>(*step.expect_exit);
      line["expected"] = *step.expect_exit;
    }
  } else {
    line["timeout"] = true;
    // Killing the host does not rescue the step: ok stays false because no exit code arrived in
    // time.
    if (step.kill_on_timeout) {
      host_->Kill();
      line["killed"] = true;
    }
  }
  line["ok"] = ok;
  JsonLines::Instance().Print(line);
  return ok;
}

}  // namespace launcher
