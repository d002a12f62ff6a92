/*
 * Sets up the simulated library on the first call and returns the same object from then on.
 */
#include "tyvo_library.h"

#include <cstdio>
#include <cstdlib>

#include "test_support/bin_dir.h"
#include "test_support/temp_dir.h"
#include "vm/tyvo_loader.h"

namespace ipc_test {

test_support::TyvoSim& LoadedTyvo() {
  static test_support::TyvoSim& sim = []() -> test_support::TyvoSim& {
    static test_support::TyvoSim files(test_support::TempDirUntilExit(L"ipc-tyvo").Path());
    // Has to come before LoadTyvo, because the library reads the names of its files once, at load.
    files.SetInThisProcess();
    if (!ovm::LoadTyvo(test_support::BinDir().c_str())) {
      std::fprintf(stderr, "tyvo.dll could not be loaded from the test directory\n");
      std::fflush(stderr);
      std::abort();
    }
    return files;
  }();
  return sim;
}

}  // namespace ipc_test
