/*
 * Checks the sum made from antivirus product names, the query for those names, and the reading of
 * the stored result. The sum cases hand names straight to the function, so no product has to be
 * installed. The stored cases direct the registry root to a key of their own, then store, read,
 * store another value and read again. The second read shows whether the first one was cached.
 */
#include "common/probes/security_software.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"

namespace {

struct SumCase {
  const char* label;
  std::vector<std::wstring> display_names;
  int32_t sum;
};

void PrintTo(const SumCase& c, std::ostream* os) { *os << c.label; }

class SecuritySoftwareSum : public testing::TestWithParam<SumCase> {};

// Each vendor adds its own power of ten, once: Tolmarr 1 and 火绒 10000 give 10001, and two Dorvel
// products still give 10. A name counts for one vendor only, so "Tolmarr by Dorvel" gives 1, not
// 11.
TEST_P(SecuritySoftwareSum, OneValuePerVendor) {
  EXPECT_EQ(param::SumSecuritySoftware(GetParam().display_names), GetParam().sum);
}

// The vendor names are written as characters here, not as escapes: a table
// key that does not match its vendor's real name fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecuritySoftwareSum,
    testing::Values(
        SumCase{"tolmarr_and_huorong", {L"Tolmarr Internet Security", L"火绒安全软件"}, 10001},
        SumCase{"dorvel_twice_counts_once", {L"Dorvel Antivirus", L"Dorvel Firewall"}, 10},
        SumCase{"tolmarr_before_dorvel", {L"Tolmarr by Dorvel"}, 1},
        SumCase{"kingsoft_before_tolmarr", {L"金山毒霸 Tolmarr Edition"}, 100},
        SumCase{
            "every_vendor", {L"瑞星杀毒软件", L"金山毒霸", L"Tolmarr", L"Dorvel", L"火绒"}, 11111},
        SumCase{"second_name_takes_its_first_vendor", {L"Dorvel", L"Tolmarr Dorvel"}, 11},
        SumCase{"case_counts", {L"TOLMARR", L"dorvel"}, 0},
        SumCase{"unknown_products", {L"Windows Defender", L"Another AV"}, 0},
        SumCase{"no_products", {}, 0}));

// Under Wine Windows Security Center's namespace is missing: the query does
// not run and says so.
TEST(QueryAntiVirusProducts, MissingSecurityCenterIsNoAnswer) {
  // Starts with an entry so that a failed query which clears or extends the caller's list is
  // noticed.
  std::vector<std::wstring> names{L"kept"};
  EXPECT_FALSE(param::QueryAntiVirusProducts(names));
  EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
}

// The stored value as a 64-bit number; nullopt: none stored.
struct StoredCase {
  const char* label;
  std::optional<uint64_t> first_stored;
  uint64_t then_stored;
  int32_t first_read;
  int32_t second_read;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.label; }

// This test program's name is not the main program's: nothing is detected,
// the getter only reads.
class StoredSecuritySoftware : public testing::TestWithParam<StoredCase> {
 protected:
  // registry_ is declared before env_, so the key's path exists before the variable is set to it.
  StoredSecuritySoftware() { env_.Set(L"PIVORA_REG_ROOT", registry_.Path()); }

  void Store(uint64_t value) {
    ASSERT_TRUE(base::reg::SetValue(HKEY_LOCAL_MACHINE,
                                    MultiInst::Instance()->GetComponentRegRoot(kComponentSettings),
                                    L"SecuritySoftwareType", value));
  }

  const test_support::ScopedRegKey registry_{L"security"};
  test_support::ScopedEnv env_;
};

TEST_P(StoredSecuritySoftware, FirstValueReadStays) {
  const StoredCase& c = GetParam();
  if (c.first_stored) Store(*c.first_stored);
  EXPECT_EQ(param::GetSecuritySoftwareType(), c.first_read);
  Store(c.then_stored);
  EXPECT_EQ(param::GetSecuritySoftwareType(), c.second_read);
}

// The result is the low 32 bits read as a signed number: 0x100000064 gives 0x64, which is 100. A
// result of -1 is not kept, so 0xFFFFFFFF reads as -1 and the next read gives 3. A missing value
// reads as 0 without being kept, while a stored 0 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSecuritySoftware,
    testing::Values(StoredCase{"read_and_cached", 10001, 5, 10001, 10001},
                    StoredCase{"zero_is_a_value", 0, 5, 0, 0},
                    StoredCase{"negative_widened", static_cast<uint64_t>(int64_t{-5}), 5, -5, -5},
                    StoredCase{"missing_not_cached", std::nullopt, 7, 0, 7},
                    StoredCase{"low_bits_all_set_not_cached", 0xFFFFFFFFull, 3, -1, 3},
                    StoredCase{"minus_one_not_cached", ~0ull, 3, -1, 3},
                    StoredCase{"low_32_bits_only", 0x100000064ull, 5, 100, 100}));

}  // namespace
