/*
 * Holds the one table, constant-initialised, so no constructor runs at first use.
 */
#include "vm/tyvo_function_table.h"

namespace ovm {

TyvoFunctionTable& GetTyvoFunctionTable() {
  static constinit TyvoFunctionTable table;
  return table;
}

}  // namespace ovm
