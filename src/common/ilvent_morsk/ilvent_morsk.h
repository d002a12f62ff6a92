#pragma once

#include <string>

namespace ilvent_morsk {

// The SDK device id ("i36") of the process-wide IlventSdk. Both operations
// may run on any thread at the same time; locks, in the order they may be
// held together: the i36 cache's, the start-up's, then the device GUID's or
// the SDK's own.
class IlventMorsk {
 public:
  // Starts the SDK once: first with the device GUID as parameter from this
  // module's directory, else without parameters from the executable's
  // directory. True once started; until then every call tries both again.
  static bool InitIlventSdk();

  // The SDK's id once it has given one made of hexadecimal digits only,
  // cached from then on; the empty text until then.
  static std::string GetI36();
};

}  // namespace ilvent_morsk
