/*
 * Checks the order of log lines by splitting the text and matching each needle as part of a line.
 */
#include "host_session.h"

#include <gtest/gtest.h>

#include "test_support/in_order.h"

namespace e2e {

void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles) {
  EXPECT_TRUE(test_support::InOrder(test_support::SplitLines(text), needles,
                                    test_support::Match::kPart));
}

}  // namespace e2e
