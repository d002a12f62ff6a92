#pragma once

// On the main loop at the end: stops each running peripheral of the VM
// holder, disposes of every valid one, and empties the holder's list. The VM
// itself stays in the holder until process exit.
void CleanupPeripherals();
