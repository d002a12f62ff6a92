#pragma once

#include <sstream>
#include <string>
#include <typeinfo>

namespace cmdline {

// Reads one T from a wide text with the standard formatted extraction. The
// whole text must be consumed: trailing blanks or letters, hexadecimal and
// out-of-range numbers are refused with std::bad_cast.
template <typename T>
struct default_reader {
  T operator()(const std::wstring& text) const {
    std::wistringstream in(text);
    T value{};
    in >> value;
    if (in.fail() || !in.eof()) {
      throw std::bad_cast();
    }
    return value;
  }
};

}  // namespace cmdline
