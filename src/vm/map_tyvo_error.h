#pragma once

#include <cstdint>

namespace ovm {

// Translates a VM library error code into a result code; codes without an
// entry give kResultTyvoUnmappedError. Callable from any thread.
int32_t MapTyvoError(int32_t tyvo_error);

}  // namespace ovm
