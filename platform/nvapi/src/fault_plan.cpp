/*
 * Keeps a JSON plan, keyed by function name, that Refresh loads and that Take and IsMissing
 * consult, together with a count of calls for each name.
 */
#include "fault_plan.h"

#include "file_text.h"
#include "nvapi_sim/sim_controls.h"
#include "winutil/environment.h"

namespace nvapi_sim {

void FaultPlan::Refresh() {
  const std::wstring path = winutil::EnvironmentVariable(kFaultsVariable);
  std::string text = path.empty() ? std::string() : ReadFileText(path).value_or(std::string());
  // Unchanged text keeps the counts, so refreshing between calls does not restart an `after`.
  if (text == text_) return;
  text_ = std::move(text);
  calls_.clear();
  plan_ = nlohmann::json::parse(text_, nullptr, false);
  // A plan that is no JSON object injects nothing.
  if (!plan_.is_object()) plan_ = nlohmann::json::object();
}

std::optional<Status> FaultPlan::Take(const std::string& function) {
  // Counted even without a fault. With "after": 2, calls 1 and 2 return nullopt and calls from the
  // third on get the status.
  const uint32_t call = ++calls_[function];
  const auto fault = plan_.find(function);
  if (fault == plan_.end() || !fault->is_object() || !fault->contains("status")) {
    return std::nullopt;
  }
  if (call <= fault->value("after", 0u)) return std::nullopt;
  return (*fault)["status"].get<Status>();
}

bool FaultPlan::IsMissing(const std::string& function) const {
  const auto fault = plan_.find(function);
  return fault != plan_.end() && fault->is_object() && fault->value("missing", false);
}

}  // namespace nvapi_sim
