#pragma once

#include "tyvo/tyvo_api.h"
#include "vm/peripheral_base.h"
#include "vm/vm_config.h"

namespace ovm {

// The capture of the guest's kernel log into rotating files, from the pipe
// and file named by the configuration. Used only on the main-loop thread.
class Dmesg final : public PeripheralBase {
 public:
  explicit Dmesg(const VmConfig& config);
  ~Dmesg() override;

  Dmesg(const Dmesg&) = delete;
  Dmesg& operator=(const Dmesg&) = delete;

  // The argument is not used. No state guard.
  int32_t Initialize(bool gfxstream) override;
  const char* GetName() override { return "Dmesg"; }

 private:
  int32_t StartHandle() override;
  int32_t StopHandle() override;
  void FreeHandle() override;

  TyvoDmesgHandle handle_ = nullptr;
  VmConfig config_;
};

}  // namespace ovm
