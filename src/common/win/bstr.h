#pragma once

#include <oleauto.h>

#include "common/win/unique_resource.h"

namespace win {

// A BSTR from SysAllocString, for COM calls that take or give one.
struct BstrTraits : NullIsNone<BSTR> {
  static void Close(Type text) { SysFreeString(text); }
};
using UniqueBstr = UniqueResource<BstrTraits>;

}  // namespace win
