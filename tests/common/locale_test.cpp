// Wine takes the user's locale from the Unix locale its process starts
// with, which a Windows parent cannot change for its child: ctest runs these
// cases once more per locale, with LC_ALL set ("de_CH.UTF-8" should read
// "de-CH"). Without it the runner's default is English (United States).
#include "common/probes/locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support/text.h"

namespace {

std::wstring ExpectedLocale() {
  const char* lc_all = std::getenv("LC_ALL");
  // Unset, or a locale without a country such as C.UTF-8.
  if (lc_all == nullptr || std::strchr(lc_all, '_') == nullptr) return L"en-US";
  std::wstring locale = test_support::Wide(lc_all);
  locale = locale.substr(0, locale.find(L'.'));
  std::replace(locale.begin(), locale.end(), L'_', L'-');
  return locale;
}

TEST(UserLocale, LanguageDashCountry) {
  const std::wstring expected = ExpectedLocale();
  EXPECT_EQ(param::GetLocaleName(), expected);
  EXPECT_EQ(param::GetLocaleCountry(), expected.substr(expected.find(L'-') + 1));
}

}  // namespace
