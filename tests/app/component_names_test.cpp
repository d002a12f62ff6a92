/*
 * Checks how a component type number maps to a name and to a version text, and how the version
 * strings of a file are read. Versions kept in the registry are read below a private root, which a
 * fixture fills before the test body runs. Types 5 and 21 depend on the executable that asks, so
 * they are checked by running probe programs and comparing what they print. The file reader gets
 * buffers filled with a marker character, which lets a test tell "wrote nothing" from "wrote an
 * empty string".
 */
#include "app/component_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "corelib/gstring.h"
#include "corelib/reg.h"
#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"

namespace {

using test_support::BinPath;

// Lets the tests count through types as plain numbers and pass values outside the tables, such as
// -1 and 1000.
ComponentType Type(int value) { return static_cast<ComponentType>(value); }

TEST(ComponentNames, NamesByType) {
  // Indexed by type.
  const std::wstring names[] = {
      /*  0 */ L"",
      L"Pivora",
      L"PivoraEmulator",
      L"PivoraUpdate",
      L"PivoraService",
      /*  5 */ L"PivoraSetup",
      L"PivoraCrate",
      L"PivoraVfs",
      L"PivoraAssistant",
      /*  9 */ L"PivoraAssistantToast",
      L"PivoraLauncher",
      L"PivoraDoctor",
      L"PivoraShellMenu",
      /* 13 */ L"PVACrateSVC",
      L"",
      L"",
      L"PivoraVm",
      L"",
      L"",
      L"",
      L"",
      L"",
  };
  // The table has 22 rows, so this covers types 0 to 21. A new row extends the loop by itself, but
  // the 22 in the list below must then move up.
  for (int type = 0; type < static_cast<int>(std::size(names)); ++type) {
    EXPECT_EQ(GetComponentName(Type(type)), names[type]) << type;
  }
  // Just below the first row, just past the last, and far away: an index outside the table must
  // give an empty name.
  for (int type : {-1, 22, 1000}) {
    EXPECT_EQ(GetComponentName(Type(type)), L"") << type;
  }
}

// Component versions come from the registry; a private root per process keeps
// the values apart from every other test.
class ComponentVersions : public testing::Test {
 protected:
  // The three values differ, so a wrong version in a test shows which key was read instead. The
  // assertion stops the set-up at the first failed write.
  void SetUp() override {
    // The accented letter becomes the two bytes C3 A9 in UTF-8, so a conversion that merely
    // narrows the characters would be noticed.
    for (const auto& [type, version] :
         {std::pair{1, L"7.1.2.3"}, std::pair{2, L"8.0.0.1"}, std::pair{13, L"9.9.\u00e9"}}) {
      ASSERT_TRUE(base::reg::SetValue(HKEY_LOCAL_MACHINE,
                                      root_.Path() + L"\\Components\\" + std::to_wstring(type),
                                      L"Version", version));
    }
  }

  // Must stay declared before env_, whose initializer asks root_ for its path. Destruction runs
  // the other way round, so env_ goes while the key object still exists.
  test_support::ScopedRegKey root_{L"app"};
  test_support::ScopedEnv env_{L"PIVORA_REG_ROOT", root_.Path()};
};

// A type need not read the key of its own number. Type 2 gives the value under key 1, types 6 and
// 13 give the value under key 2, and type 18 gives the one under key 13.
TEST_F(ComponentVersions, VersionSourceByType) {
  const std::string main = "7.1.2.3";
  const std::string emulator = "8.0.0.1";
  const std::string crate = base::gstring::ToUtf8(L"9.9.\u00e9");
  // Indexed by type; 5 and 21 read the executable's own version (below).
  const std::string expected[] = {
      /*  0 */ "",       main, main, main, main, "",
      /*  6 */ emulator, main, main, main, main, main, main,
      /* 13 */ emulator, main, main, main, main,
      /* 18 */ crate,    "",   "",
  };
  // The table ends at type 20, so type 21 is never reached here; the empty text at 5 just holds
  // the place of the skipped type.
  for (int type = 0; type < static_cast<int>(std::size(expected)); ++type) {
    if (type == 5) continue;
    EXPECT_EQ(GetComponentVersionString(Type(type)), expected[type]) << type;
  }
  for (int type : {-1, 22, 1000}) {
    EXPECT_EQ(GetComponentVersionString(Type(type)), "") << type;
  }
}

// Types 5 and 21 read the running executable's own version resource: each
// probe prints both forms for its own resource.
TEST(OwnVersion, FormsFollowTheVersionResource) {
  // The setup form keeps its leading space and the separate " .0" at the end; both are part of the
  // expected text.
  struct Case {
    const wchar_t* probe;
    const char* setup_form;
    const char* four_part_form;
  };
  for (const Case& c : {
           // The fourth number is the fixed version's third one.
           Case{L"version_probe_four.exe", " 5.1.300 .0", "5.1.300.300"},
           Case{L"version_probe_three.exe", " 5.1.300 .0", "5.1.300.42"},
           Case{L"version_probe_two.exe", " 1.0.0 .0", "1.0.0.77"},
           Case{L"version_probe_one.exe", " 1.0.0 .0", "1.0.0.8"},
           Case{L"version_probe_wide.exe", " 4464.1.3 .0", "4464.1.3.1"},
           Case{L"version_probe_none.exe", " 1.0.0 .0", "1.0.0.0"},
       }) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.probe)));
    const test_support::ChildResult child = test_support::RunChild(c.probe, {});
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exit_code, 0u);
    std::string expected;
    for (const char* form : {c.setup_form, c.four_part_form}) {
      expected.append("[").append(form).append("]\r\n");
    }
    EXPECT_EQ(child.output, expected);
  }
}

class FileVersionStrings : public testing::Test {
 protected:
  // A character that occurs in none of the expected strings.
  static constexpr wchar_t kUntouched = L'#';
  void SetUp() override {
    for (auto* buffer : {description_, version_, product_}) {
      std::fill(buffer, buffer + 260, kUntouched);
    }
  }
  // Looks at all 260 elements of the three buffers, so even a single terminating null written to
  // one of them counts as a change.
  bool Untouched() const {
    for (const auto* buffer : {description_, version_, product_}) {
      if (std::any_of(buffer, buffer + 260, [](wchar_t c) { return c != kUntouched; })) {
        return false;
      }
    }
    return true;
  }

  // The reader gets no lengths, so these arrays must have the size it assumes: 259 characters and
  // the terminator.
  wchar_t description_[260];
  wchar_t version_[260];
  wchar_t product_[260];
};

TEST_F(FileVersionStrings, ReadsTheThreeStrings) {
  const std::wstring file = BinPath(L"version_probe_four.exe");
  ASSERT_EQ(GetFileVersionStrings(file.c_str(), description_, version_, product_), 1);
  EXPECT_STREQ(description_, L"Version probe four");
  EXPECT_STREQ(version_, L"5.1.300.7");
  EXPECT_STREQ(product_, L"Pivora Version Probe");
  // Null outputs are accepted and do not change the result.
  EXPECT_EQ(GetFileVersionStrings(file.c_str(), nullptr, nullptr, nullptr), 1);
}

TEST_F(FileVersionStrings, LongStringIsCutTo259Characters) {
  const std::wstring file = BinPath(L"version_probe_two.exe");
  ASSERT_EQ(GetFileVersionStrings(file.c_str(), description_, nullptr, nullptr), 1);
  // The comparison also proves the terminator: without a null at index 259 the string would run on
  // past the 259 letters.
  EXPECT_EQ(std::wstring(description_), std::wstring(259, L'd'));
  EXPECT_EQ(version_[0], kUntouched);
}

TEST_F(FileVersionStrings, NoResourceLeavesBuffersUntouched) {
  for (const std::wstring& file :
       {BinPath(L"version_probe_none.exe"), BinPath(L"no_such_file.exe"), std::wstring()}) {
    EXPECT_EQ(GetFileVersionStrings(file.c_str(), description_, version_, product_), 0);
  }
  EXPECT_EQ(GetFileVersionStrings(nullptr, description_, version_, product_), 0);
  // One check after all four calls is enough, since the buffers are not refilled in between and a
  // write by any call would still show.
  EXPECT_TRUE(Untouched());
}

}  // namespace
