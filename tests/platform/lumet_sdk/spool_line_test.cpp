/*
 * Checks the content of single spool lines: their fields and timestamp, the app key hash, the
 * treatment of control characters and broken UTF-8, the numbering, and appending to a damaged
 * file. The tests report through the public calls, end the session so that the lines are written,
 * and then parse the file as JSON.
 */
#include <windows.h>

#include <regex>

#include "spool_fixture.h"

namespace lumet_test {
namespace {

using LumetSpool = SpoolTest;
using nlohmann::json;

TEST_F(LumetSpool, LineCarriesEventParametersCommonValuesAndStamp) {
  config_.channel = "store";
  const lumet::SpoolStats before = lumet::GetSpoolStats();
  LumetClient::InitSDK(config_);
  {
    // The SDK must keep its own copies: these maps die before the report.
    const CommonParams common{{"biz_id", "Pivora"}, {"os_type", "3"}};
    LumetClient::set_common_params(common);
    const CommonParamGetters getters{{"region", [] { return std::string("CN"); }},
                                     {"wifi", [] { return std::string("caf\u00e9 \u00fcnet"); }}};
    LumetClient::set_common_param_getters(getters);
  }
  EXPECT_EQ(lumet::SpoolPath(), config_.data_dir + "\\lumet_spool.jsonl");

  // A second of slack either way: the system clocks may tick coarsely.
  const std::string earliest =
      UtcTimestamp(std::chrono::system_clock::now() - std::chrono::seconds(1));
  LumetClient::Report("tyvo_report", {{"code", "5"}, {"reports", "x\n\"y\""}},
                      Lumet::kPriorityNormal, "second text");
  const std::string latest =
      UtcTimestamp(std::chrono::system_clock::now() + std::chrono::seconds(1));
  LumetClient::UninitSDK();

  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  EXPECT_EQ(line.at("event"), "tyvo_report");
  EXPECT_EQ(line.at("params"), json({{"code", "5"}, {"reports", "x\n\"y\""}}));
  EXPECT_EQ(line.at("common"), json({{"biz_id", "Pivora"}, {"os_type", "3"}}));
  EXPECT_EQ(line.at("getters"), json({{"region", "CN"}, {"wifi", "caf\u00e9 \u00fcnet"}}));
  EXPECT_EQ(line.at("priority"), 0);
  EXPECT_EQ(line.at("extra"), "second text");
  EXPECT_EQ(line.at("channel"), "store");
  EXPECT_EQ(line.at("user_id"), "");
  EXPECT_EQ(line.at("device_id"), "");
  EXPECT_EQ(line.at("pid"), GetCurrentProcessId());
  EXPECT_TRUE(line.at("seq").is_number_unsigned());

  const std::string stamp = line.at("ts");
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << stamp;
  // The format is UTC with fixed-width fields from year to millisecond, so comparing the strings
  // compares the times.
  EXPECT_LE(earliest, stamp);
  EXPECT_LE(stamp, latest);

  const std::string hash = line.at("app_key_hash");
  EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{8}"))) << hash;
  // Searches the raw text of the file, so the key would be found in whichever field it appeared.
  EXPECT_EQ(ReadFileText(SpoolFile()).find(config_.app_key), std::string::npos)
      << "the app key must not be stored in the clear";

  const lumet::SpoolStats after = lumet::GetSpoolStats();
  EXPECT_EQ(after.reported - before.reported, 1u);
  EXPECT_EQ(after.written - before.written, 1u);
  EXPECT_EQ(after.dropped, before.dropped);
}

TEST_F(LumetSpool, AppKeyHashTellsKeysApart) {
  std::vector<std::string> hashes;
  // The second key differs from the first only in its last character, and the third equals the
  // first. That shows the hash depends on the key and not on the session.
  for (const char* key : {"K3Y9ABCDEF012345", "K3Y9ABCDEF012346", "K3Y9ABCDEF012345"}) {
    config_.app_key = key;
    // From the second pass on this replaces a running session, whose line goes to the same file
    // first. The three lines therefore stand in the order of the keys.
    LumetClient::InitSDK(config_);
    LumetClient::Report("e", {}, Lumet::kPriorityNormal, "");
  }
  LumetClient::UninitSDK();
  for (const json& line : ReadSpool()) hashes.push_back(line.at("app_key_hash"));
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], hashes[2]);
}

// A text to report and what it must read as after the trip through the spool; the two differ where
// the UTF-8 is broken.
struct TextCase {
  const char* name;
  std::string text;
  std::string read_back;
};

std::string AllControlCharacters() {
  std::string text;
  // Starts with the zero character. The string keeps its length of 32, but it would look empty if
  // it were passed on as a C string.
  for (char c = 0; c < 0x20; ++c) text += c;
  return text;
}

TEST_F(LumetSpool, TextSurvivesTheSpoolAndBadUtf8IsReplaced) {
  const std::string kBad = "\uFFFD";
  // Bytes that could begin a valid sequence but break off share one replacement character, so E2
  // 82 gives one. Bytes that can't belong to a valid sequence are replaced one by one: C0 AF gives
  // two, ED A0 80 three and F4 90 80 80 four.
  const TextCase cases[] = {
      {"controls", AllControlCharacters(), AllControlCharacters()},
      {"quotes", "a\"b\\c/d", "a\"b\\c/d"},
      {"wide", "\x7F caf\u00e9 \u65e5 \U0001F600", "\x7F caf\u00e9 \u65e5 \U0001F600"},
      {"lone_continuation", "\x80", kBad},
      {"overlong", "\xC0\xAF", kBad + kBad},
      {"surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"cut_at_end", "ev\xE2\x82", "ev" + kBad},
      {"cut_before_ascii", "\xE2\x82x", kBad + "x"},
      {"past_unicode", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
  };
  // Each case is stored under its own name, so one report carries them all.
  std::map<std::string, std::string> params;
  for (const TextCase& c : cases) params[c.name] = c.text;
  LumetClient::InitSDK(config_);
  // Map keys are repaired like values: the C0 after "key" and the lone FF each become one
  // replacement character.
  LumetClient::set_common_params({{"key\xC0", "\xFF"}});
  LumetClient::Report("ev\xE2\x82", params, Lumet::kPriorityNormal, "\"\n");
  LumetClient::UninitSDK();

  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 1u);
  for (const TextCase& c : cases) {
    EXPECT_EQ(lines[0].at("params").at(c.name), c.read_back) << c.name;
  }
  EXPECT_EQ(lines[0].at("event"), "ev" + kBad);
  EXPECT_EQ(lines[0].at("extra"), "\"\n");
  EXPECT_EQ(lines[0].at("common"), json({{"key" + kBad, kBad}}));
}

TEST_F(LumetSpool, SequenceNumbersRiseByOneInFileOrder) {
  LumetClient::InitSDK(config_);
  for (int i = 0; i < 50; ++i) {
    LumetClient::Report("e", {{"i", std::to_string(i)}}, Lumet::kPriorityNormal, "");
  }
  LumetClient::UninitSDK();

  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 50u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].at("params").at("i"), std::to_string(i));
    // The first number is left open, because the counter may have advanced in earlier tests of the
    // same process.
    if (i > 0) {
      EXPECT_EQ(lines[i].at("seq"), lines[i - 1].at("seq").get<uint64_t>() + 1);
    }
  }
}

TEST_F(LumetSpool, AppendsAfterALineThatAnEarlierWriterLeftUnfinished) {
  LumetClient::InitSDK(config_);
  LumetClient::Report("first", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();
  // A writer that died mid-line.
  ASSERT_TRUE(AppendFileText(SpoolFile(), "{\"seq\":9,\"ev"));
  // The file now ends in a fragment without a line break, which this session has to deal with
  // before its first line.
  LumetClient::InitSDK(config_);
  LumetClient::Report("second", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();

  const std::string bytes = ReadFileText(SpoolFile());
  // The search text includes the line break that the fragment lacked, so it matches only if the
  // SDK ended the broken line before appending.
  const size_t fragment = bytes.find("{\"seq\":9,\"ev\n");
  ASSERT_NE(fragment, std::string::npos) << bytes;
  // 13 is the length of the fragment with its line break. parse rejects extra content, so exactly
  // one complete JSON object must follow.
  const json last = json::parse(bytes.substr(fragment + 13));
  EXPECT_EQ(last.at("event"), "second");
}

}  // namespace
}  // namespace lumet_test
