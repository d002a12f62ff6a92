#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/child_process.h"
#include "test_support/private_product.h"

namespace crash_test {

// The version of the product's main component in a probe product; the
// assistant lives in the folder of that name.
inline constexpr wchar_t kMainVersion[] = L"3.1.4.1";

// Which crash agent library the copy holds beside the probe.
inline constexpr wchar_t kStandardAgent[] = L"";
inline constexpr wchar_t kNullAgent[] = L"variants\\shell_addon_null_agent\\shell_addon.dll";
inline constexpr wchar_t kInitFailsAgent[] = L"variants\\shell_addon_init_fails\\shell_addon.dll";
inline constexpr const wchar_t* kNoAgent = nullptr;

// A private product copy with the assistant, whose component directory also
// holds crash_report_probe.exe; `agent` is one of the libraries above.
class ProbeProduct {
 public:
  explicit ProbeProduct(const wchar_t* agent);

  // Runs the probe's steps; "{spool}" stands for the spool's folder, and the
  // file after "place" is one of the build's.
  test_support::ChildResult Run(std::vector<std::wstring> steps) const;
  std::vector<nlohmann::json> Spool() const;
  const test_support::PrivateProduct& Product() const { return product_; }

 private:
  test_support::PrivateProduct product_;
};

}  // namespace crash_test
