#pragma once

#include <string>
#include <vector>

#include "host_sandbox.h"
#include "test_support/host_window.h"
#include "test_support/launcher_session.h"
#include "test_support/loopback_port.h"
#include "test_support/text.h"
#include "test_support/vm_worker.h"

namespace e2e {

using test_support::CountLinesWith;
using test_support::EndSessionAnswer;
using test_support::FindHostWindow;
using test_support::FreeLoopbackPort;
using test_support::HeldLoopbackPort;
using test_support::LauncherSession;
using test_support::RunsUnderVmAccount;
using test_support::SendQueryEndSession;
using test_support::Utf8;
using test_support::VmwpPids;

// Fails the test unless every needle appears in the text, each on a later
// line than the one before it.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles);

}  // namespace e2e
