#pragma once

#include <string>
#include <vector>

namespace wmi {

// Runs a WQL query in a WMI namespace on the calling thread (COM is
// initialised for the call in the multithreaded apartment) and appends the
// non-empty text values of `property` of every object found. True when the
// query ran to its end, also when it found nothing; on false nothing is
// appended.
bool QueryTexts(const wchar_t* wmi_namespace, const wchar_t* query, const wchar_t* property,
                std::vector<std::wstring>& texts);

}  // namespace wmi
