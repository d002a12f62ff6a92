/*
 * Feeds short dxdiag text reports to ParseDXDiagReport and pins which devices come out and how
 * each field is cut. A case builds a wide string, usually kHead plus a few device lines, and Parse
 * turns it into a stream and returns the filled vector. ElementsAre then compares whole records in
 * order, so a missing, extra or swapped device fails, and so does a stray space in a field.
 * PrintTo stands in the namespace of the record it prints, outside the unnamed one, because
 * GoogleTest finds it by argument-dependent lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "graphics/dxdiag_report.h"

namespace graphics {

// For the failure messages.
void PrintTo(const GraphicDriverInfoFromDXDiag& d, std::ostream* os) {
  *os << "{card_name \"" << d.card_name << "\", manufacturer \"" << d.manufacturer
      << "\", driver_version \"" << d.driver_version << "\", driver_date \"" << d.driver_date
      << "\"}";
}

namespace {

// Starts from an empty vector on each call, so the returned list holds only what this one report
// gave.
std::vector<GraphicDriverInfoFromDXDiag> Parse(const std::wstring& report) {
  std::wistringstream stream(report);
  std::vector<GraphicDriverInfoFromDXDiag> devices;
  ParseDXDiagReport(stream, devices);
  return devices;
}

// The start of a report as dxdiag writes it, up to the display section.
constexpr wchar_t kHead[] =
    L"------------------\n"
    L"System Information\n"
    L"------------------\n"
    L"      Card name: not a display device\n"
    L"---------------\n"
    L"Display Devices\n"
    L"---------------\n";

// Name and manufacturer keep the space after the colon, but the version loses the spaces at both
// ends: "   27.20.100.8681 " gives "27.20.100.8681". The date is cut at its first comma and then
// trimmed, so " 9/2/2020 2:00:00 AM ,  1 bytes" gives "9/2/2020 2:00:00 AM".
TEST(DXDiagReport, ReadsEachDeviceOfTheDisplaySection) {
  const auto devices = Parse(std::wstring(kHead) +
                             L"           Card name: NVIDIA GeForce RTX 3060\n"
                             L"        Manufacturer: NVIDIA\n"
                             L"           Chip type: NVIDIA GeForce RTX 3060\n"
                             L"      Driver Version: 31.0.15.3623\n"
                             L"    Driver Date/Size: 6/2/2023 8:00:00 PM, 512 bytes\n"
                             L"\n"
                             L"           Card name: Intel(R) UHD Graphics 630\n"
                             L"        Manufacturer: Intel Corporation\n"
                             L"      Driver Version:   27.20.100.8681 \n"
                             L"    Driver Date/Size: 9/2/2020 2:00:00 AM ,  1 bytes\n");
  EXPECT_THAT(devices,
              testing::ElementsAre(
                  GraphicDriverInfoFromDXDiag{" NVIDIA GeForce RTX 3060", " NVIDIA", "31.0.15.3623",
                                              "6/2/2023 8:00:00 PM"},
                  GraphicDriverInfoFromDXDiag{" Intel(R) UHD Graphics 630", " Intel Corporation",
                                              "27.20.100.8681", "9/2/2020 2:00:00 AM"}));
}

// A value is whatever follows the label's colon, so "card NAME:Radeon" gives "Radeon" without a
// space, and the "x " ahead of MANUFACTURER does no harm. The date has no comma here and therefore
// keeps its leading space.
TEST(DXDiagReport, FindsLabelsInAnyCaseAnywhereInTheLine) {
  const auto devices = Parse(
      L"=== DISPLAY DEVICES ===\n"
      L"card NAME:Radeon\n"
      L"x MANUFACTURER: AMD\n"
      L"   DRIVER VERSION: 1.2\n"
      L"driver date/size: 1/1/2024\n");
  EXPECT_THAT(devices, testing::ElementsAre(
                           GraphicDriverInfoFromDXDiag{"Radeon", " AMD", "1.2", " 1/1/2024"}));
}

// The date line completes a device. "Second" has only a name and a date, so it comes out with "
// Maker" and "1.0" still held from "First"; clearing the record between devices would break this.
TEST(DXDiagReport, ADeviceKeepsWhatTheDeviceBeforeItHadForLabelsItLacks) {
  const auto devices = Parse(std::wstring(kHead) +
                             L"Card name: First\n"
                             L"Manufacturer: Maker\n"
                             L"Driver Version: 1.0\n"
                             L"Driver Date/Size: 1/1/2020, 1 bytes\n"
                             L"Card name: Second\n"
                             L"Driver Date/Size: 2/2/2022, 1 bytes\n");
  EXPECT_THAT(devices, testing::ElementsAre(
                           GraphicDriverInfoFromDXDiag{" First", " Maker", "1.0", "1/1/2020"},
                           GraphicDriverInfoFromDXDiag{" Second", " Maker", "1.0", "2/2/2022"}));
}

// The early manufacturer and version are dropped, not held for later, so the first card shows
// empty strings for them. The early date line completes no device either.
TEST(DXDiagReport, PassesOverDeviceLinesBeforeTheFirstCardName) {
  const auto devices = Parse(std::wstring(kHead) +
                             L"Manufacturer: Early\n"
                             L"Driver Version: 9.9\n"
                             L"Driver Date/Size: 9/9/2009, 9 bytes\n"
                             L"Card name: Card\n"
                             L"Driver Date/Size: 1/1/2020, 1 bytes\n");
  EXPECT_THAT(devices,
              testing::ElementsAre(GraphicDriverInfoFromDXDiag{" Card", "", "", "1/1/2020"}));
}

// "After" has a name and a date, which is enough for a device inside the display section, so its
// absence shows that reading ended at the heading.
TEST(DXDiagReport, StopsAtTheSoundSection) {
  const auto devices = Parse(std::wstring(kHead) +
                             L"Card name: Display\n"
                             L"Driver Date/Size: 1/1/2020, 1 bytes\n"
                             L"-------------\n"
                             L"Sound Devices\n"
                             L"-------------\n"
                             L"Card name: After\n"
                             L"Driver Date/Size: 2/2/2022, 1 bytes\n");
  EXPECT_THAT(devices,
              testing::ElementsAre(GraphicDriverInfoFromDXDiag{" Display", "", "", "1/1/2020"}));
}

// Trimming goes with the cut at the comma: without one, both leading spaces and the trailing one
// stay.
TEST(DXDiagReport, KeepsADateWithoutACommaAsItStands) {
  const auto devices = Parse(std::wstring(kHead) +
                             L"Card name: Card\n"
                             L"Driver Date/Size:  6/2/2023 8:00:00 PM \n");
  // ASSERT ends the case here if the list is empty, before devices[0] is touched.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].driver_date, "  6/2/2023 8:00:00 PM ");
}

// Two reports that lack one thing each: the first has no date line to complete its card, the
// second has name and date but no display heading before them.
TEST(DXDiagReport, GivesNoDeviceWithoutADriverDateLine) {
  EXPECT_TRUE(Parse(std::wstring(kHead) + L"Card name: Card\n"
                                          L"Manufacturer: Maker\n"
                                          L"Driver Version: 1.0\n")
                  .empty());
  EXPECT_TRUE(Parse(L"Card name: Card\nDriver Date/Size: 1/1/2020, 1 bytes\n").empty());
}

// Each character from 0x80 to 0xFF becomes the UTF-8 form of that code point: 0xE9 gives 0xC0 |
// (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9. A carriage return left in place would show
// at the end of all three values, since none of them is trimmed.
TEST(DXDiagReport, ReadsEachByteAsOneCharacterAndDropsTheCarriageReturnOfALineEnd) {
  // As a stream opened in binary mode gives a report with CR LF line ends.
  const auto devices = Parse(std::wstring(kHead) +
                             L"Card name: Radeon\xAE\r\n"
                             L"Manufacturer: Caf\xE9\r\n"
                             L"Driver Date/Size: 1/1/2020\r\n");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].card_name, " Radeon\xC2\xAE");
  EXPECT_EQ(devices[0].manufacturer, " Caf\xC3\xA9");
  EXPECT_EQ(devices[0].driver_date, " 1/1/2020");
}

}  // namespace
}  // namespace graphics
