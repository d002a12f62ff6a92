/*
 * Wraps the work of one export so that the fault plan, the journal and the log see it.
 * Library::Instance() supplies all three, and RunCall asks Faults() first, since the answer
 * decides whether the work runs. The journal line is filled on the way and written before a crash
 * or a failure log.
 */
#include "call.h"

#include <windows.h>

#include <fmt/xchar.h>

#include "library.h"
#include "winutil/text.h"

namespace tyvo_sim {

namespace {

[[noreturn]] void CrashWithAccessViolation() {
  // The address is opaque to the compiler, so the write really happens.
  volatile uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
  __builtin_unreachable();
}

}  // namespace

int32_t RunCall(const char* export_name, nlohmann::json args,
                const std::function<int32_t(nlohmann::json& out)>& work) {
  Library& library = Library::Instance();
  FaultDecision fault = library.Faults().OnCall(export_name);
  nlohmann::json line = {
      {"call", export_name}, {"n", fault.call_number}, {"args", std::move(args)}};
  if (fault.delay_ms > 0) {
    line["delay_ms"] = fault.delay_ms;
    Sleep(fault.delay_ms);
  }
  if (fault.crash) {
    line["fault"] = "crash";
    library.GetJournal().Write(line);
    CrashWithAccessViolation();
  }
  int32_t result;
  nlohmann::json out = nlohmann::json::object();
  // A partial fault still does the work and keeps its real result in work_result, while the caller
  // gets the injected error.
  if (fault.error && fault.partial) {
    line["fault"] = "partial";
    line["work_result"] = work(out);
    result = *fault.error;
  } else if (fault.error) {
    line["fault"] = "error";
    result = *fault.error;
  } else {
    result = work(out);
  }
  if (!out.empty()) {
    line["out"] = std::move(out);
  }
  line["result"] = result;
  library.GetJournal().Write(std::move(line));
  if (result != 0) {
    library.Log(kTyvoLogWarning,
                fmt::format(L"{} failed with {}", winutil::Utf8ToWide(export_name), result));
  }
  return result;
}

}  // namespace tyvo_sim
