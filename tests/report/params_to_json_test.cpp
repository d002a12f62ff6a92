/*
 * Checks that ParamsToJson turns string parameters into a compact JSON object with sorted keys,
 * and gives nullopt when a key or a value is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/params_to_json.h"

namespace {

using oskvar_report::ParamsToJson;
using oskvar_report::ReportParams;

TEST(ParamsToJson, CompactObjectOfStringsInNameOrder) {
  struct Case {
    ReportParams params;
    std::string json;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{{"reports", "x"}, {"code", "5"}}, R"({"code":"5","reports":"x"})"},
      {{{"path", "C:\\a \"b\""}}, R"({"path":"C:\\a \"b\""})"},
      {{{"ctl", "a\nb\x01"}}, R"({"ctl":"a\nb\u0001"})"},
      {{{"name",
         "gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5"}},
       "{\"name\":\"gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\"}"},
      {{{"", ""}}, R"({"":""})"},
  };
  for (const auto& c : cases) {
    const auto json = ParamsToJson(c.params);
    ASSERT_TRUE(json.has_value()) << c.json;
    EXPECT_EQ(*json, c.json);
  }
}

TEST(ParamsToJson, TextThatIsNotUtf8GivesNothing) {
  EXPECT_EQ(ParamsToJson({{"ok", "1"}, {"bad", "\xFF\xFE"}}), std::nullopt);
  EXPECT_EQ(ParamsToJson({{"\xC3", "truncated key"}}), std::nullopt);
}

}  // namespace
