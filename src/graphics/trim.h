#pragma once

#include <string>
#include <string_view>

namespace graphics {

// `text` without its leading and trailing blanks, tabs, line feeds, vertical
// tabs, form feeds and carriage returns (the classic locale's spaces).
std::string Trim(std::string_view text);

}  // namespace graphics
