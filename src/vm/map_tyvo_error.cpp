/*
 * Translates library error codes through a table that is built on the first lookup and only read
 * afterwards; C++ guarantees that concurrent first calls build it once, so no lock is needed.
 */
#include "vm/map_tyvo_error.h"

#include <unordered_map>

#include "vm/result_codes.h"

namespace ovm {
namespace {

std::unordered_map<int32_t, int32_t> BuildTable() {
  std::unordered_map<int32_t, int32_t> table = {
      {10001, 111316}, {10002, 111317}, {1011, 111356}, {22, 111357}, {3027, 111390},
  };
  // Runs of consecutive library codes map to consecutive result codes.
  auto add_run = [&table](int32_t first, int32_t last, int32_t first_result) {
    for (int32_t code = first; code <= last; ++code) {
      // In the first run 1105 gives 111318 + 5 = 111323. A code already in the table keeps its
      // entry, since emplace does not overwrite.
      table.emplace(code, first_result + (code - first));
    }
  };
  add_run(1100, 1129, 111318);
  add_run(14, 21, 111348);
  add_run(3013, 3017, 111381);
  return table;
}

}  // namespace

int32_t MapTyvoError(int32_t tyvo_error) {
  static const std::unordered_map<int32_t, int32_t> table = BuildTable();
  auto found = table.find(tyvo_error);
  return found == table.end() ? kResultTyvoUnmappedError : found->second;
}

}  // namespace ovm
