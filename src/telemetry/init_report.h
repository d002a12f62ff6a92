#pragma once

namespace param {

// Starts telemetry: the SDK's configuration and the common parameters go to
// the event reporter, which initialises the SDK. Once, on the main thread
// during boot; exceptions of the services it calls reach the caller.
void InitReport();

}  // namespace param
