/*
 * Builds the peripherals in a fixed order and gives each to the holder once its Initialize has
 * succeeded; if the second fails, the first stays in the list.
 */
#include "vm/initialize_peripherals.h"

#include <memory>

#include "log/log_adapter.h"
#include "vm/dmesg.h"
#include "vm/ldt_forwarder.h"
#include "vm/result_codes.h"

namespace ovm {

int32_t InitializePeripherals(VmHolder& holder, const VmConfig& config) {
  const LogAdapter& log = LogAdapter::Instance();
  const size_t existing = holder.GetPeripherals().size();
  if (existing != 0) {
    log.Log(LogLevel::kWarning, "[OVM] {} Peripherals already exists",
            static_cast<uint32_t>(existing));
  }

  auto dmesg = std::make_shared<Dmesg>(config);
  // A peripheral that fails here has this shared pointer as its owner, so returning destroys it.
  if (const int32_t result = dmesg->Initialize(config.gfxstream_enable); result != kResultOk)
    return result;
  holder.AddPeripheral(std::move(dmesg));
  log.Log(LogLevel::kInfo, "[OVM] Initialized log");

  // With a transfer PCI device there is no forwarder, and the capture alone counts as success.
  if (config.transfer_pci_enable) return kResultOk;

  auto forwarder = std::make_shared<LdtForwarder>();
  if (const int32_t result = forwarder->Initialize(config.gfxstream_enable); result != kResultOk)
    return result;
  holder.AddPeripheral(std::move(forwarder));
  log.Log(LogLevel::kInfo, "[OVM] Initialized ldt with gfxstream {}", config.gfxstream_enable);
  return kResultOk;
}

}  // namespace ovm
