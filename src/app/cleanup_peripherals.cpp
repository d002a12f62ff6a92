/*
 * Shuts the peripherals down in list order, stopping a running one before disposing of it. A Stop
 * result is only logged, so a failure code does not hold up the rest. Null and invalid entries are
 * skipped, yet leave the holder with the final clear.
 */
#include "app/cleanup_peripherals.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "log/log_adapter.h"
#include "vm/vm_holder.h"

void CleanupPeripherals() {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kDebug, "Cleanup peripherals");
  ovm::VmHolder& holder = ovm::VmHolder::Instance();
  // The local list shares ownership, so each peripheral stays alive throughout the loop.
  const std::vector<std::shared_ptr<ovm::IVirtualMachinePeripheral>> list = holder.GetPeripherals();
  for (const auto& peripheral : list) {
    if (!peripheral || !peripheral->IsValid()) continue;
    if (peripheral->IsRunning()) {
      const int32_t result = peripheral->Stop();
      log.Log(LogLevel::kInfo, "{} is running, stop it {}", peripheral->GetName(),
              static_cast<uint32_t>(result));
    }
    peripheral->Dispose();
    log.Log(LogLevel::kInfo, "{} disposed", peripheral->GetName());
  }
  holder.ClearPeripherals();
}
