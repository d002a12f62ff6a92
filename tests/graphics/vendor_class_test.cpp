#include <gtest/gtest.h>

#include <string>

#include "graphics/graphic_info_detector.h"

namespace graphics {
namespace {

TEST(ClassifyVendor, FirstMatchingRuleDecides) {
  struct Case {
    const char* vendor;
    const char* renderer;
    const char* vendor_class;
  };
  const Case cases[] = {
      {"NVIDIA Corporation", "anything", "NVIDIA"},
      {"NVIDIA Corporation", "AMD Radeon(TM) Graphics", "NVIDIA"},
      {"ATI Technologies Inc.", "", "AMD"},
      {"", "AMD Radeon(TM) Graphics", "AMD"},
      {"X", "Radeon RX 580", "AMD"},
      {"Intel", "Intel(R) UHD Graphics 630", "Intel"},
      {"Microsoft Corporation", "GDI Generic", "Microsoft"},
      {"MICROSOFT", "", "Microsoft"},
      {"Qualcomm", "Adreno (TM) 690", "Qualcomm"},
      // Rules 1 to 4 keep their case.
      {"nvidia corporation", "GeForce GTX 1060/PCIe/SSE2", "UNKNOWN"},
      {"", "", "UNKNOWN"},
      // "ATI" only as a word: the letters inside CORPORATION, RADIATION or
      // Corporation's upper-case form are no vendor.
      {"INTEL CORPORATION", "", "UNKNOWN"},
      {"INTEL CORPORATION", "Mesa Intel(R) UHD Graphics 630", "Intel"},
      {"RADIATION", "X", "UNKNOWN"},
      {"ATIX", "", "UNKNOWN"},
      {"XATI", "", "UNKNOWN"},
      {"ATI3", "", "UNKNOWN"},
      // Word ends: the text's ends, the blank between vendor and renderer,
      // punctuation.
      {"ATI", "", "AMD"},
      {"", "ATI", "AMD"},
      {"Vendor", "(ATI)", "AMD"},
      {"ATI-Tech", "", "AMD"},
      {"ati technologies", "", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GraphicInfoDetector::ClassifyVendor(c.vendor, c.renderer), c.vendor_class)
        << '"' << c.vendor << "\" / \"" << c.renderer << '"';
  }
}

}  // namespace
}  // namespace graphics
