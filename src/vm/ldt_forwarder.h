#pragma once

#include "tyvo/tyvo_api.h"
#include "vm/peripheral_base.h"

namespace ovm {

// The library's forwarder, used when the VM has no transfer PCI device. Used
// only on the main-loop thread.
class LdtForwarder final : public PeripheralBase {
 public:
  LdtForwarder() : PeripheralBase("ovm::LdtForwarder") {}
  ~LdtForwarder() override;

  LdtForwarder(const LdtForwarder&) = delete;
  LdtForwarder& operator=(const LdtForwarder&) = delete;

  // Keeps `gfxstream` for the render reference-count callback. No state guard.
  int32_t Initialize(bool gfxstream) override;
  const char* GetName() override { return "LdtForwarder"; }

 private:
  int32_t StartHandle() override;
  int32_t StopHandle() override;
  void FreeHandle() override;

  TyvoForwarderHandle handle_ = nullptr;
  bool gfxstream_ = false;
};

}  // namespace ovm
