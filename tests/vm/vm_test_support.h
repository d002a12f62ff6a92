#pragma once

#include "test_support/log_capture.h"
#include "vm/vm_config.h"

namespace vm_test {

using LogLine = test_support::LogCapture::Line;

// The shared configuration document, as the host reads it.
ovm::VmConfig TestConfig();

// Everything written through LogAdapter from the first PrepareTyvo on:
// spdlog's default logger, which the facade's sink writes to, is replaced
// for the rest of the process.
test_support::LogCapture& Logs();

// Process-wide set-up for tests that drive tyvo.dll: log capture, simulator
// files, Reporter, and LoadTyvo from the bin folder; true when the library
// loaded.
bool PrepareTyvo();

}  // namespace vm_test
