/*
 * Checks that the device GUID is a name-based UUID derived from the registry's MachineGuid: first
 * with fixed inputs, then with this machine's value, and last against a second process.
 */
#include "corelib/pelk_guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "corelib/gstring.h"
#include "corelib/reg.h"
#include "probe.h"

namespace {

using base::pelk_guid::DeriveDeviceGuid;
using base::pelk_guid::GetPelkGuid;

// The leading 5 of the third group is the UUID version; 8, 9, A or B in the fourth is the variant.
// Lower case does not match.
const std::regex kGuidForm("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// Expected values from Python:
//   ns = uuid.UUID('c4916be6-c390-494e-a594-9077c7c4a3e3')
//   str(uuid.uuid5(ns, machine_guid.lower())).upper()
TEST(PelkGuid, DerivationIsUuid5OfTheLowerCasedMachineGuid) {
  EXPECT_EQ(DeriveDeviceGuid("0e8c3b5a-7f2d-4c61-9a4b-d3e2f1a0b9c8"),
            "D2DD68E0-DA35-586A-AD86-19DA90746CA9");
  EXPECT_EQ(DeriveDeviceGuid("0E8C3B5A-7F2D-4C61-9A4B-D3E2F1A0B9C8"),
            "D2DD68E0-DA35-586A-AD86-19DA90746CA9");
  EXPECT_EQ(DeriveDeviceGuid("x"), "05E6FCCC-C43F-5931-9877-0567B8165386");
  // An empty input gives no GUID, although uuid5 would accept an empty name.
  EXPECT_EQ(DeriveDeviceGuid(""), "");
}

TEST(PelkGuid, ComesFromTheMachineGuidAndHasTheDocumentedForm) {
  const std::wstring machine = base::reg::GetValue(
      HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", L"", false);
  ASSERT_FALSE(machine.empty()) << "the prefix has no MachineGuid";
  const std::string guid = GetPelkGuid();
  EXPECT_TRUE(std::regex_match(guid, kGuidForm)) << guid;
  EXPECT_EQ(guid, DeriveDeviceGuid(base::gstring::ToUtf8(machine)));
  EXPECT_NE(guid, base::gstring::ToUtf8(machine));
  EXPECT_EQ(GetPelkGuid(), guid);
}

TEST(PelkGuid, IsTheSameInAnotherProcess) {
  const auto r = corelib_test::RunProbe({L"guid"});
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.exit_code, 0u);
  // The probe ends its line with a newline, so only the GUID's 36 characters are compared.
  EXPECT_EQ(r.output.substr(0, 36), GetPelkGuid());
}

}  // namespace
