#include "vm_test_support.h"

#include "report_spool.h"
#include "simulator.h"
#include "test_support/bin_dir.h"
#include "test_support/vm_config_document.h"
#include "vm/tyvo_loader.h"

namespace vm_test {

ovm::VmConfig TestConfig() { return test_support::VmConfigDocument().get<ovm::VmConfig>(); }

test_support::LogCapture& Logs() {
  // Never destroyed: the library's threads may still log while the process
  // ends, and putting the previous logger back then would free the one they
  // write to.
  static test_support::LogCapture* const capture = new test_support::LogCapture;
  return *capture;
}

bool PrepareTyvo() {
  Logs();
  Simulator::Instance();
  ReportSpool::Instance();
  // Again on every call: a loader test of the same process may have left
  // the table filled from another library.
  return ovm::LoadTyvo(test_support::BinDir().c_str());
}

}  // namespace vm_test
