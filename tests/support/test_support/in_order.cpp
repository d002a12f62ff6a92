/*
 * Walks once through the items, looking for each expected text behind the last match, and names
 * the first one not found along with the whole list.
 */
#include "test_support/in_order.h"

#include <algorithm>

namespace test_support {

::testing::AssertionResult InOrder(const std::vector<std::string>& items,
                                   const std::vector<std::string>& expected, Match match) {
  auto next = items.begin();
  for (const std::string& wanted : expected) {
    next = std::find_if(next, items.end(), [&](const std::string& item) {
      return match == Match::kWhole ? item == wanted : item.find(wanted) != std::string::npos;
    });
    if (next == items.end()) {
      auto failure = ::testing::AssertionFailure();
      failure << "\"" << wanted << "\" missing or out of order in:";
      for (const std::string& item : items) failure << "\n  " << item;
      return failure;
    }
    // One item must not serve twice: expecting "a", "a" takes two matching items.
    ++next;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
