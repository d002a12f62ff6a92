#include <gtest/gtest.h>

#include <string>

#include "graphics/contains_ignore_case.h"
#include "graphics/trim.h"

namespace graphics {
namespace {

TEST(ContainsIgnoreCase, LowersAsciiCapitalsOnlyAndAlwaysFindsAnEmptyNeedle) {
  struct Case {
    const char* haystack;
    const char* needle;
    bool found;
  };
  const Case cases[] = {
      {"Intel(R) UHD Graphics 630", "intel", true},
      {"nvidia corporation", "NVIDIA", true},
      {"GAMDIAS", "amd", true},
      {"NVIDIA", "nvidia corporation", false},
      {"Card name:", "card name :", false},
      {"anything", "", true},
      {"", "", true},
      {"", "a", false},
      // UTF-8 letters outside ASCII must match byte for byte.
      {"ÄBC", "äbc", false},
      {"xÄy", "Ä", true},
      // "@" and "[" lie beside the capitals: lowered by mistake, they would
      // read as "`" and "{".
      {"@[", "`{", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsIgnoreCase(c.haystack, c.needle), c.found)
        << '"' << c.haystack << "\" / \"" << c.needle << '"';
  }
}

TEST(Trim, RemovesTheClassicSpacesAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {" \t 31.0.15.3623\r\n", "31.0.15.3623"},
      {"6/2/2023 8:00:00 PM", "6/2/2023 8:00:00 PM"},
      {"  a \t b  ", "a \t b"},
      {"\v\f\r\n\t ", ""},
      {"", ""},
      // A no-break space (UTF-8 C2 A0) is not one of them.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace graphics
