/*
 * Builds each copy in a fixed order: files first, then the environment, then the load, then the
 * exports. A failure at any step throws, so a constructed TyvoCopy has a loaded module and no null
 * slot in api_.
 */
#include "test_support/tyvo_copy.h"

#include <stdexcept>

#include "test_support/bin_dir.h"
#include "test_support/text.h"
#include "tyvo/tyvo_sim_api.h"

namespace test_support {

TyvoCopy::TyvoCopy() : dir_(L"tyvo"), sim_(dir_.Path()) {
  for (const wchar_t* file : {L"tyvo.dll", L"vmwp.exe"}) {
    if (!CopyFileW(BinPath(file).c_str(), dir_.File(file).c_str(), FALSE)) {
      throw std::runtime_error("cannot copy " + Utf8(BinPath(file)));
    }
  }
  // Must come before LoadLibraryW: the library reads both variables only once, while it loads.
  sim_.SetInThisProcess();
  module_ = LoadLibraryW(DllPath().c_str());
  if (module_ == nullptr) throw std::runtime_error("cannot load " + Utf8(DllPath()));
  if (!api_.Fetch(module_).empty()) {
    throw std::runtime_error("exports missing in " + Utf8(DllPath()));
  }
}

uint32_t TyvoCopy::ReportLiveHandles() const {
  const auto report = reinterpret_cast<SimReportLiveHandlesFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, kSimReportLiveHandlesName)));
  if (report == nullptr) throw std::runtime_error("no SimReportLiveHandles in " + Utf8(DllPath()));
  return report();
}

}  // namespace test_support
