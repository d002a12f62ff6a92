#pragma once

namespace param {

// Body of the detached start-up probe thread: 500 ms after its start it
// records the virtualisation state (not on Windows 7), then has the graphics
// detector gather its OpenGL information.
void RunStartupProbes();

// Writes "HyperVState" and "VtState" under the machine-wide settings, each
// only when the base library determines it; write errors are ignored.
void SaveVirtualizationState();

}  // namespace param
