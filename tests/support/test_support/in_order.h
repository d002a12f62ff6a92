#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

// How an item matches an expected text: equal to it, or containing it.
enum class Match { kWhole, kPart };

// Whether each of `expected` is found in `items`, each after the one before
// it; other items may stand between.
::testing::AssertionResult InOrder(const std::vector<std::string>& items,
                                   const std::vector<std::string>& expected,
                                   Match match = Match::kWhole);

}  // namespace test_support
