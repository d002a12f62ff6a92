/*
 * Takes the shared VM configuration document and switches transfer_pci_enable off in the copy it
 * returns.
 */
#include "vm_config_document.h"

#include "test_support/vm_config_document.h"

namespace ipc_test {

nlohmann::json ValidConfig() {
  nlohmann::json document = test_support::VmConfigDocument();
  document["transfer_pci_enable"] = false;
  return document;
}

}  // namespace ipc_test
