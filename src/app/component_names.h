#pragma once

#include <string>

#include "corelib/multi_inst.h"

// Display name of a component: "PivoraVm" for this program, empty for numbers
// without a name.
std::wstring GetComponentName(ComponentType type);

// Version text (UTF-8) of a component, empty for numbers without a version
// source.
std::string GetComponentVersionString(ComponentType type);

// Reads the file description, file version and product name from the first
// translation of a file's version resource. Each output may be null; a non-null
// one holds 260 wide characters. Returns 1 when the resource and its
// translation table were read, else 0 with the outputs untouched.
int GetFileVersionStrings(const wchar_t* file, wchar_t* description, wchar_t* version,
                          wchar_t* product_name);
