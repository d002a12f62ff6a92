#pragma once

#include <unknwn.h>

#include <type_traits>

#include "common/win/unique_resource.h"

namespace win {

// A COM interface pointer holding one reference, released with the owner.
//
//   win::UniqueCom<IWbemLocator> locator;
//   CoCreateInstance(..., IID_PPV_ARGS(locator.Receive()));
template <typename Interface>
struct ComInterfaceTraits : NullIsNone<Interface*> {
  static_assert(std::is_base_of_v<IUnknown, Interface>);
  static void Close(Interface* pointer) { pointer->Release(); }
};
template <typename Interface>
using UniqueCom = UniqueResource<ComInterfaceTraits<Interface>>;

}  // namespace win
