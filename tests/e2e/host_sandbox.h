#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/private_product.h"

namespace e2e {

// A private installation of the product for one test (see PrivateProduct),
// taken from the build's bin folder.
class HostSandbox : public test_support::PrivateProduct {
 public:
  explicit HostSandbox(const Options& options = {});

  // Writes a launcher script (and the configuration it refers to) into the
  // sandbox; returns its path.
  std::wstring WriteScript(const std::vector<std::string>& lines) const;
  // Lines of the telemetry spool, parsed.
  std::vector<nlohmann::json> SpoolLines() const;
};

// The first spool line of this event; null when there is none.
const nlohmann::json* FindEvent(const std::vector<nlohmann::json>& spool, const std::string& event);

// Sandbox settings for the common cases.
HostSandbox::Options Without(const std::wstring& binary);
HostSandbox::Options WithVariant(const std::wstring& binary, const std::wstring& variant);
HostSandbox::Options WithVmSettings(const nlohmann::json& settings);

}  // namespace e2e
