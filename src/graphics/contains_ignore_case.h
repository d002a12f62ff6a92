#pragma once

#include <string_view>

namespace graphics {

// Whether `needle` occurs in `haystack`, both UTF-8, with the ASCII capital
// letters read as small ones; every other byte must match as it is. An
// empty needle is always found.
bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle);

}  // namespace graphics
