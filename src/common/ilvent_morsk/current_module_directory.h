#pragma once

#include <string>

// The directory of the module whose code calls this (in this program the
// executable), without a trailing separator; empty when it cannot be read.
std::wstring GetCurrentModuleDirectory();
