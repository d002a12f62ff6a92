#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <msgbus/ids.h>

#include "test_support/log_capture.h"
#include "tyvo_library.h"

namespace ipc_test {

// The bus as the launcher sees it: this process serves client type 110017
// with the seven registered responders, in an IPC namespace of its own, and
// queries itself. The main loop runs throughout (main_loop_environment.h).
class BusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  void SetUp() override;
  void TearDown() override;

  // One query to this process; fails the test on a transport error.
  nlohmann::json Ask(ipc::QueryId id, const nlohmann::json& payload = nullptr);

  test_support::TyvoSim& sim_ = LoadedTyvo();
  test_support::LogCapture log_;
};

}  // namespace ipc_test
