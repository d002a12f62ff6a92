/*
 * Provides one process-wide library simulator, with a registry location of its own for the
 * settings tests change.
 */
#include "simulator.h"

#include <windows.h>

#include "test_support/temp_dir.h"

namespace vm_test {

Simulator::Simulator() : TyvoSim(test_support::TempDirUntilExit(L"vm-tyvo").Path()) {
  SetInThisProcess();
  SetEnvironmentVariableW(L"PIVORA_REG_ROOT", registry_.Path().c_str());
}

Simulator& Simulator::Instance() {
  static Simulator simulator;
  return simulator;
}

// Also writes NewFileTransfer back to 0, so a test that enabled it does not affect the next.
void Simulator::Reset() {
  Clear();
  SetNewFileTransfer(false);
}

void Simulator::SetNewFileTransfer(bool enabled) {
  const DWORD value = enabled ? 1 : 0;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, registry_.Path().c_str(), L"NewFileTransfer", REG_DWORD,
                  &value, sizeof value);
}

}  // namespace vm_test
