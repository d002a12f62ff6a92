/*
 * Formats the system clock's UTC time in zero-padded fields of fixed width, so the strings sort in
 * time order as plain text.
 */
#include "utc_timestamp.h"

#include <windows.h>

#include <cstdio>

namespace lumet {

std::string UtcTimestampNow() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{now.wYear},
                unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour},
                unsigned{now.wMinute}, unsigned{now.wSecond}, unsigned{now.wMilliseconds});
  return text;
}

}  // namespace lumet
