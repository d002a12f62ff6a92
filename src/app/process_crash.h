#pragma once

// Crash callback for the crash agent: tells the launcher that this process
// crashed. Runs on the agent's thread while the process is going down.
void OnProcessCrash();
