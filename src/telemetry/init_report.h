#pragma once

namespace param {

// Starts telemetry: the SDK's configuration and the common parameters go to
// the event reporter, which initialises the SDK; then, once per process, the
// detached start-up probe thread starts. On the main thread during boot;
// exceptions of the services it calls reach the caller (a probe thread that
// cannot be created leaves as std::system_error after the reporter is set up,
// and a later call tries again).
void InitReport();

}  // namespace param
