#pragma once

#include <string>

namespace graphics {

// Gives an executable an application profile of its own in the NVIDIA
// driver's settings database: it runs on the NVIDIA GPU of a hybrid-graphics
// machine, and on a machine with fewer than six hardware threads the
// driver's threaded OpenGL optimisation is off for it. An existing profile
// of that name is reset first. True when the profile and its settings were
// saved, false on every failure; on a machine without the driver nothing
// happens. Runs on the caller's thread and logs nothing.
bool ApplyNvidiaProfile(const std::wstring& exe_path);

// The same for a machine that reports `hardware_threads` concurrent hardware
// threads (0: it does not know).
bool ApplyNvidiaProfile(const std::wstring& exe_path, unsigned hardware_threads);

// The names the profile takes from the executable's path.
struct NvidiaProfileNames {
  std::wstring file_name;     // the path's last component
  std::wstring stem;          // the file name without its extension
  std::wstring profile_name;  // the stem and " Nvidia Profile"
};
NvidiaProfileNames NvidiaProfileNamesFor(const std::wstring& exe_path);

}  // namespace graphics
