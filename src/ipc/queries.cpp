/*
 * Holds the table that ties each query id to its log texts and its job, and hands it out as a
 * read-only view. Jobs that take no request are wrapped, so that every row stores the same type of
 * function pointer.
 */
#include "ipc/queries.h"

#include "ipc/jobs.h"

namespace ipc::responser_register {
namespace {

// A job that has no use for the request.
template <int32_t (*Job)()>
int32_t IgnoringRequest(const nlohmann::json&) {
  // The job is a template argument, so each one yields a separate plain function whose address can
  // stand in a constexpr table.
  return Job();
}

// An entry text with "{}" shows the responder's name; one without is logged as it stands. Rows
// that leave out the last field keep debug_output null.
constexpr Query kQueries[] = {
    {QueryId::kSendOskvarVmConfig,
     {"[IPC] On config", "[IPC] On config end {} {}", "[IPC] On config wait error {}"},
     &HandleSendOskvarVmConfig},
    {QueryId::kCreateOskvarVmHCNNetWork,
     {"[IPC] On kCreateOskvarVmHCNNetWork {}", "[IPC] On kCreateOskvarVmHCNNetWork end {} {}",
      "[IPC] On kCreateOskvarVmHCNNetWork wait error {}"},
     &IgnoringRequest<&HandleCreateOskvarVmHCSNetWork>,
     L"[IPC] On kCreateOskvarVmHCNNetWork"},
    {QueryId::kCreateOskvarVmHCSVMRuntimeWorker,
     {"[IPC] On kCreateOskvarVmHCSVMRuntimeWorker {}",
      "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker end {} {}",
      "[IPC] On kCreateOskvarVmHCSVMRuntimeWorker wait error {}"},
     &IgnoringRequest<&HandleCreateOskvarVmHCSVMRuntimeWorker>},
    {QueryId::kRunOskvarVmHCS,
     {"[IPC] On kRunOskvarVmHCS {}", "[IPC] On kRunOskvarVmHCS end {} {}",
      "[IPC] On kRunOskvarVmHCS wait error {}"},
     &IgnoringRequest<&HandleRunOskvarVmHCS>},
    {QueryId::kPowerOffOskvarVmHCS,
     {"[IPC] On power off", "[IPC] On power off end {} {}", "[IPC] On power off wait error {}"},
     &IgnoringRequest<&HandlePowerOffOskvarVmHCS>},
    {QueryId::kStopOskvarVmHCS,
     {"[IPC] On stop", "[IPC] On stop end {} {}", "[IPC] On stop wait error {}"},
     &IgnoringRequest<&HandleStopOskvarVmHCS>},
    {QueryId::kPressPowerButtonHCS,
     {"[IPC] On PressPowerButton", "[IPC] On PressPowerButton end {} {}",
      "[IPC] On PressPowerButton wait error {}"},
     &IgnoringRequest<&HandlePressPowerButtonHCS>},
};

}  // namespace

// The span points into an array of static lifetime, so callers may keep it.
std::span<const Query> Queries() { return kQueries; }

}  // namespace ipc::responser_register
