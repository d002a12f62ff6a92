#pragma once

#include <gtest/gtest.h>

#include "test_support/tyvo_copy.h"
#include "test_support/vm_id.h"
#include "vm_builder.h"

namespace tyvo_test {

// A fresh library per test.
class TyvoTest : public ::testing::Test {
 protected:
  test_support::TyvoCopy sandbox_;
  const test_support::TyvoExports& api_ = sandbox_.Api();
};

}  // namespace tyvo_test
