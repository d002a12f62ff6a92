#pragma once

#include <cstring>

namespace bench {

// Whether the command line picks the part `name`; no arguments pick every part.
inline bool Wanted(int argc, char** argv, const char* name) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

}  // namespace bench
