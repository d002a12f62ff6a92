/*
 * Checks how ChooseDXDiagCards matches the OpenGL vendor and renderer texts to the devices of a
 * dxdiag report. A vendor word found in those texts selects the primary device, and the first
 * remaining device becomes the second card; both are indexes into the device list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graphics/dxdiag_card_choice.h"

namespace graphics {
namespace {

// The leading blanks are part of the data, so matching must not depend on a text starting with the
// vendor's name.
const GraphicDriverInfoFromDXDiag kIntel{" Intel(R) UHD Graphics 630", " Intel Corporation",
                                         "27.20.100.8681", "9/2/2020"};
const GraphicDriverInfoFromDXDiag kNvidia{" NVIDIA GeForce GTX 1650", " NVIDIA", "31.0.15.3623",
                                          "6/2/2023"};
const GraphicDriverInfoFromDXDiag kUnknown{" Virtual Display", " Some Maker", "1.0", "1/1/2020"};

TEST(DXDiagCardChoice, PicksTheVendorsDeviceAndTheOtherAsSecondCard) {
  constexpr std::optional<size_t> kNone;
  struct Case {
    const char* name;
    std::string vendor;
    std::string renderer;
    std::vector<GraphicDriverInfoFromDXDiag> devices;
    std::optional<size_t> primary;
    std::optional<size_t> second;
  };
  // If no device fits the vendor word, `primary` is empty and device 0 becomes the second card,
  // but only when there are several devices: a lone NVIDIA device under an Intel vendor gives
  // neither. With three devices and the primary at 2, the second is 0, the first in list order.
  const Case cases[] = {
      {"NVIDIA vendor, Intel first",
       "NVIDIA Corporation",
       "GeForce GTX 1650/PCIe/SSE2",
       {kIntel, kNvidia},
       1,
       0},
      {"Intel vendor", "Intel", "Intel(R) UHD Graphics 630", {kIntel, kNvidia}, 0, 1},
      {"vendor in any case", "nvidia corporation", "", {kIntel, kNvidia}, 1, 0},
      {"vendor named by the renderer only", "Mesa", "AMD Radeon", {kIntel, kNvidia}, kNone, 0},
      // The word list's order decides, not which text holds the word.
      {"NVIDIA before Intel", "Intel", "NVIDIA GeForce", {kIntel, kNvidia}, 1, 0},
      {"single device of the vendor", "NVIDIA Corporation", "", {kNvidia}, 0, kNone},
      {"single device of another vendor", "Intel", "", {kNvidia}, kNone, kNone},
      {"no device of the vendor", "Qualcomm", "Adreno", {kIntel, kNvidia}, kNone, 0},
      {"three devices, primary last", "NVIDIA", "", {kUnknown, kIntel, kNvidia}, 2, 0},
  };
  for (const Case& c : cases) {
    const auto choice = ChooseDXDiagCards(c.vendor, c.renderer, c.devices);
    ASSERT_TRUE(choice.has_value()) << c.name;
    EXPECT_EQ(choice->primary, c.primary) << c.name;
    EXPECT_EQ(choice->second, c.second) << c.name;
  }
}

// Here the whole result is empty, unlike the case above where a choice exists but both its indexes
// are empty.
TEST(DXDiagCardChoice, ChoosesNothingWithoutAVendorWordOrWithoutDevices) {
  EXPECT_FALSE(
      ChooseDXDiagCards("Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", {kIntel, kNvidia}));
  EXPECT_FALSE(ChooseDXDiagCards("", "", {kIntel, kNvidia}));
  EXPECT_FALSE(ChooseDXDiagCards("NVIDIA Corporation", "", {}));
}

}  // namespace
}  // namespace graphics
