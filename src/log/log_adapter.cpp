/*
 * Formats each message into a memory buffer and passes the finished UTF-8 text to the sink; wide
 * text is converted first.
 */
#include "log/log_adapter.h"

#include <iterator>
#include <string>
#include <string_view>

#include "corelib/gstring.h"

void LogAdapter::VLog(LogLevel level, xfmt::string_view format, xfmt::format_args args) const {
  // Short messages stay in the buffer's inline storage: no allocation.
  xfmt::memory_buffer text;
  xfmt::vformat_to(xfmt::appender(text), format, args);
  // The buffer adds no terminator of its own, and the sink takes a C string.
  text.push_back('\0');
  sink_(level, text.data());
}

void LogAdapter::VLog(LogLevel level, xfmt::wstring_view format, xfmt::wformat_args args) const {
  xfmt::wmemory_buffer wide;
  xfmt::vformat_to(std::back_inserter(wide), format, args);
  const std::string text = base::gstring::ToUtf8(std::wstring_view(wide.data(), wide.size()));
  sink_(level, text.c_str());
}
