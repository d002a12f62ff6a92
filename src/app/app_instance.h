#pragma once

#include <string>

// Takes the machine-wide single-instance mutex for exe_name. True when
// another instance already holds it. The mutex of the first instance stays
// open for the life of the process.
bool CheckAppInstance(const std::string& exe_name);
