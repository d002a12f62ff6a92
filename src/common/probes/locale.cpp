/*
 * Reads both parts through UserLocaleInfo, where a failed query becomes "DEFAULT_VALUE"; one
 * failure leaves the other part intact, as in "en-DEFAULT_VALUE".
 */
#include "common/probes/locale.h"

#include <windows.h>

namespace param {
namespace {

constexpr int kBufferChars = 260;

std::wstring UserLocaleInfo(LCTYPE type) {
  wchar_t buffer[kBufferChars] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, kBufferChars) == 0) {
    return L"DEFAULT_VALUE";
  }
  return buffer;
}

}  // namespace

std::wstring GetLocaleCountry() { return UserLocaleInfo(LOCALE_SISO3166CTRYNAME); }

std::wstring GetLocaleName() {
  const std::wstring country = GetLocaleCountry();
  return UserLocaleInfo(LOCALE_SISO639LANGNAME) + L"-" + country;
}

}  // namespace param
