#pragma once

#include <string>

namespace param {

// The ISO 3166 country name of the user's default locale ("US"), or
// "DEFAULT_VALUE".
std::wstring GetLocaleCountry();

// The user's default locale as ISO 639 language and ISO 3166 country joined
// by "-" ("en-US"); a part Windows does not give reads "DEFAULT_VALUE".
std::wstring GetLocaleName();

}  // namespace param
