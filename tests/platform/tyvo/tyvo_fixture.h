#pragma once

#include <gtest/gtest.h>

#include "tyvo_sandbox.h"

namespace tyvo_test {

// A fresh library per test.
class TyvoTest : public ::testing::Test {
 protected:
  Sandbox sandbox_;
  const TyvoApi& api_ = sandbox_.Api();
};

}  // namespace tyvo_test
