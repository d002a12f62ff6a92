#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace param {

// A security vendor: a part of its products' display names and the value it
// adds to the sum. The values are distinct powers of ten, so the decimal
// digits of a sum show which vendors were found.
struct SecuritySoftwareVendor {
  const wchar_t* key;
  int32_t value;
};

// Tried in this order. The keys are written as escapes so that no source
// encoding can change them.
inline constexpr SecuritySoftwareVendor kSecuritySoftwareTable[] = {
    {L"\u745E\u661F", 1000},   // Rising
    {L"\u91D1\u5C71", 100},    // Kingsoft
    {L"Tolmarr", 1},           // the maker's own PC-security suite
    {L"Dorvel", 10},           // the partner firm's security products
    {L"\u706B\u7ED2", 10000},  // Huorong
};

// The stored sum of the installed security products ("SecuritySoftwareType"
// under the machine-wide settings), or 0 while none is stored. The first
// value read stays for the process. In the product's main program the first
// call also starts the detection, once per process. Never throws; safe from
// any thread.
int32_t GetSecuritySoftwareType();

// Asks Windows Security Center for the antivirus products and stores their
// sum. When the question cannot be asked (COM or WMI failing) nothing is
// stored: a 0 would read as "no antivirus".
void DetectSecuritySoftware();

// Appends the display name of every antivirus product that Windows Security
// Center reports; false, with nothing appended, when the query did not run.
bool QueryAntiVirusProducts(std::vector<std::wstring>& names);

// The sum over display names: per name the first vendor, in table order,
// whose key occurs in it (case counts); each vendor counted once.
int32_t SumSecuritySoftware(const std::vector<std::wstring>& display_names);

}  // namespace param
