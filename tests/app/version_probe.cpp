// Prints this executable's own version texts, setup form then four-part form,
// each in brackets on its own line.
#include <cstdio>

#include "app/component_names.h"

int main() {
  std::printf("[%s]\n[%s]\n", GetComponentVersionString(static_cast<ComponentType>(5)).c_str(),
              GetComponentVersionString(static_cast<ComponentType>(21)).c_str());
  std::fflush(stdout);
  return 0;
}
