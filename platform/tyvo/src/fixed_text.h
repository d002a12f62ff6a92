#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tyvo_sim {

// Text built in a fixed buffer, without the heap or the C runtime: for code
// that runs while the process exits, when another thread may have died
// holding the heap's lock. What does not fit is cut off.
class FixedText {
 public:
  FixedText& Add(std::string_view text) {
    for (char c : text) {
      if (size_ + 1 < sizeof(buffer_)) buffer_[size_++] = c;
    }
    buffer_[size_] = '\0';
    return *this;
  }
  FixedText& Add(uint64_t number) {
    char digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (n > 0) {
      const char c = digits[--n];
      Add(std::string_view(&c, 1));
    }
    return *this;
  }
  std::string_view View() const { return std::string_view(buffer_, size_); }

 private:
  char buffer_[512] = {};
  size_t size_ = 0;
};

}  // namespace tyvo_sim
