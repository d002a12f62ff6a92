/*
 * Builds the table of display functions from the system's gdi32 on the first request and hands
 * later callers that same result.
 */
#include "graphics/d3dkmt.h"

#include "common/win/handles.h"
#include "common/win/module_export.h"

namespace graphics::d3dkmt {
namespace {

std::optional<Functions> LoadFunctions() {
  win::UniqueModule module(LoadLibraryExW(L"gdi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return std::nullopt;
  const HMODULE gdi32 = module.Get();
  Functions functions;
  functions.enum_adapters2 = win::GetExport<EnumAdapters2Fn>(gdi32, "D3DKMTEnumAdapters2");
  functions.open_adapter_from_luid =
      win::GetExport<OpenAdapterFromLuidFn>(gdi32, "D3DKMTOpenAdapterFromLuid");
  functions.query_adapter_info =
      win::GetExport<QueryAdapterInfoFn>(gdi32, "D3DKMTQueryAdapterInfo");
  functions.close_adapter = win::GetExport<CloseAdapterFn>(gdi32, "D3DKMTCloseAdapter");
  // All or nothing: EnumerateAdapters calls through the table without testing single pointers, so
  // one missing name must yield no table at all.
  const bool complete =
      GetProcAddress(gdi32, "D3DKMTEnumAdapters") != nullptr &&
      functions.enum_adapters2 != nullptr && functions.open_adapter_from_luid != nullptr &&
      functions.query_adapter_info != nullptr && functions.close_adapter != nullptr;
  if (!complete) return std::nullopt;
  // gdi32 stays loaded for the rest of the process: the table points into it.
  module.Release();
  return functions;
}

}  // namespace

const std::optional<Functions>& SystemFunctions() {
  // The static is initialised once, even when several threads arrive together. An empty result is
  // kept as well, so a failed load is not tried again.
  static const std::optional<Functions> functions = LoadFunctions();
  return functions;
}

}  // namespace graphics::d3dkmt
