/*
 * Joins the component directory and a fixed file name and asks the file system about it.
 */
#include "common/probes/shop_view.h"

#include <filesystem>
#include <system_error>

#include "corelib/multi_inst.h"

namespace param {

bool HasShopViewDll() {
  const std::filesystem::path dir =
      MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false);
  const std::filesystem::path path = dir / L"shop_view.dll";
  std::error_code error;
  // With the error_code overload, a failed lookup gives false instead of throwing.
  return std::filesystem::exists(path, error);
}

}  // namespace param
