/*
 * Checks two plain functions against tables: the mapping of library error codes to result codes,
 * and the Windows version test for mirrored networking.
 */
#include <gtest/gtest.h>

#include <utility>

#include "vm/map_tyvo_error.h"
#include "vm/mirrored_network_gate.h"

namespace {

TEST(MapTyvoErrorTest, EveryRunAndItsNeighbours) {
  // Within a run the offset is constant: 1100, 1122 and 1129 all gain 110218. Codes just outside,
  // such as 1099 and 1130, fall back to 111303.
  const std::pair<int32_t, int32_t> table[] = {
      {10001, 111316}, {10002, 111317}, {10000, 111303}, {10003, 111303}, {1100, 111318},
      {1122, 111340},  {1129, 111347},  {1099, 111303},  {1130, 111303},  {14, 111348},
      {21, 111355},    {13, 111303},    {22, 111357},    {23, 111303},    {1011, 111356},
      {3013, 111381},  {3016, 111384},  {3017, 111385},  {3012, 111303},  {3018, 111303},
      {3027, 111390},  {0, 111303},     {-1, 111303},
  };
  for (const auto& [library_code, result] : table) {
    EXPECT_EQ(ovm::MapTyvoError(library_code), result) << library_code;
  }
}

TEST(MirroredNetworkGateTest, NeedsWindows10Build22621) {
  struct Case {
    uint32_t major, build;
    bool supported;
  };
  // The major version must be exactly 10, while the build is a lower bound: 26100 passes, 22620
  // does not.
  const Case cases[] = {
      {10, 22621, true}, {10, 22620, false}, {10, 26100, true}, {10, 19045, false},
      {6, 22621, false}, {11, 22621, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ovm::MirroredNetworkSupported(c.major, c.build), c.supported)
        << c.major << "." << c.build;
  }
}

}  // namespace
