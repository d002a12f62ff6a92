#include <gtest/gtest.h>

#include <string>

#include "graphics/trim.h"

namespace graphics {
namespace {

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
