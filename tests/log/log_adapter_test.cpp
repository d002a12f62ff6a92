/*
 * Checks LogAdapter without a real logger: the adapter gets CaptureSink, which stores each level
 * and text in g_written for the tests to compare. Counted reveals whether an argument was
 * formatted at all, which shows that dropped calls cost no formatting. The remaining tests cover
 * level limits, a null sink, narrow and wide arguments, UTF-8 conversion and long messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/xfmt.h"
#include "log/log_adapter.h"

namespace {

struct Written {
  LogLevel level;
  std::string text;
};

// Global because the sink is a plain function with no context argument; SetUp empties it so that
// tests do not see each other's lines.
std::vector<Written> g_written;

void CaptureSink(LogLevel level, const char* text) { g_written.push_back({level, text}); }

class LogAdapterTest : public testing::Test {
 protected:
  void SetUp() override { g_written.clear(); }
  const LogAdapter adapter_{LogLevel::kDebug, &CaptureSink};
};

// Counts how often it is formatted: a dropped call must not format.
struct Counted {
  int* formatted;
};

}  // namespace

// The specialization has to stand outside the unnamed namespace, which is why that namespace is
// closed here and opened again below.
template <>
struct xfmt::formatter<Counted> : xfmt::formatter<int> {
  auto format(const Counted& c, xfmt::format_context& ctx) const {
    // The count is raised through the pointer, so even this const method leaves a trace in the
    // test's variable. The new count is also the printed value: a first formatting gives 1.
    return xfmt::formatter<int>::format(++*c.formatted, ctx);
  }
};

namespace {

TEST_F(LogAdapterTest, PassesLevelsUpToTheMaximumAndDropsTheRestUnformatted) {
  struct Case {
    uint32_t level;
    bool passes;
  };
  // Level 4, the adapter's maximum, still passes and 5 is the first to be dropped. 0xFFFFFFFF
  // guards against a signed comparison, in which it would be -1 and pass.
  const Case cases[] = {{0, true}, {1, true},  {2, true},          {3, true},
                        {4, true}, {5, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    g_written.clear();
    int formatted = 0;
    adapter_.Log(static_cast<LogLevel>(c.level), "n={}", Counted{&formatted});
    EXPECT_EQ(formatted, c.passes ? 1 : 0) << c.level;
    ASSERT_EQ(g_written.size(), c.passes ? 1u : 0u) << c.level;
    if (c.passes) {
      EXPECT_EQ(static_cast<uint32_t>(g_written[0].level), c.level);
      // The text n=1 confirms a single formatting; a second one would have printed 2.
      EXPECT_EQ(g_written[0].text, "n=1");
    }
  }
}

TEST_F(LogAdapterTest, LowerMaximumAndMissingSinkDrop) {
  const LogAdapter errors_only(LogLevel::kError, &CaptureSink);
  errors_only.Log(LogLevel::kWarning, "dropped");
  errors_only.Log(LogLevel::kError, "kept");
  // The level would pass here, so only the null sink can be the reason that nothing is formatted.
  const LogAdapter no_sink(LogLevel::kDebug, nullptr);
  int formatted = 0;
  no_sink.Log(LogLevel::kError, "{}", Counted{&formatted});
  EXPECT_EQ(formatted, 0);
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_EQ(g_written[0].text, "kept");
}

TEST_F(LogAdapterTest, FormatsTheArgumentKindsTheProgramPasses) {
  const char* export_name = "TyvoCreateVm";
  adapter_.Log(LogLevel::kInfo, "plain");
  // The cast wraps -1 to 4294967295, which must be printed as unsigned.
  adapter_.Log(LogLevel::kInfo, "code {}", static_cast<uint32_t>(-1));
  adapter_.Log(LogLevel::kInfo, "port {}", uint16_t{6000});
  adapter_.Log(LogLevel::kInfo, "missing {}", export_name);
  // Braces inside an argument are plain text. Formatting the finished message a second time would
  // alter or reject them.
  adapter_.Log(LogLevel::kInfo, "{}", std::string("pre {} formatted }{"));
  adapter_.Log(LogLevel::kInfo, "result = {} {}", true, false);
  adapter_.Log(LogLevel::kInfo, L"wide");
  adapter_.Log(LogLevel::kInfo, L"pid={}", uint32_t{1234});
  adapter_.Log(LogLevel::kInfo, L"dir: {}", std::wstring(L"C:\\Pivora"));
  adapter_.Log(LogLevel::kInfo, L"{}", static_cast<const wchar_t*>(L"from {vm} library"));
  const std::vector<std::string> expected = {"plain",
                                             "code 4294967295",
                                             "port 6000",
                                             "missing TyvoCreateVm",
                                             "pre {} formatted }{",
                                             "result = true false",
                                             "wide",
                                             "pid=1234",
                                             "dir: C:\\Pivora",
                                             "from {vm} library"};
  // Sizes are compared fatally first, so the loop cannot index past the captured lines.
  ASSERT_EQ(g_written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_written[i].text, expected[i]) << i;
}

TEST_F(LogAdapterTest, WideTextBecomesUtf8) {
  // U+00FC, U+65E5, and U+1F600 as a surrogate pair.
  adapter_.Log(LogLevel::kWarning, L"gr\u00FC{} \U0001F600", std::wstring(L"\u65E5"));
  ASSERT_EQ(g_written.size(), 1u);
  // The surrogate pair must become one four-byte sequence, F0 9F 98 80, rather than two separately
  // encoded halves.
  EXPECT_EQ(g_written[0].text, "gr\xC3\xBC\xE6\x97\xA5 \xF0\x9F\x98\x80");
}

TEST_F(LogAdapterTest, LongMessagesAreWhole) {
  // Far longer than a typical fixed buffer, so truncation would show.
  const std::string long_text(100000, 'x');
  adapter_.Log(LogLevel::kInfo, "[{}]", long_text);
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_EQ(g_written[0].text, "[" + long_text + "]");
}

}  // namespace
