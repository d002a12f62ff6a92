/*
 * Turns JSON documents into a VmConfig and checks the values read, or the exception raised by the
 * nlohmann library. Failure tests start from a complete document, spoil one or more keys and pass
 * it to Read, which turns the exception into an id and text. Three ids matter: 403 for a key that
 * is absent, 304 for a key lookup in something that is not an object, and 302 for a value of the
 * wrong kind. The table at the end records how numbers are narrowed and which kinds are refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "vm/vm_config.h"
#include "test_support/vm_config_document.h"

namespace {

using nlohmann::json;
using ovm::VmConfig;

TEST(VmConfigTest, ReadsEveryKeyAndIgnoresOthers) {
  json document = test_support::VmConfigDocument();
  document["extra"] = "ignored";
  // Differs from com_ports only in case and holds a number. A reader that ignored case could take
  // it for the list and fail on its kind.
  document["COM_PORTS"] = 5;
  document["vm_data_disk"]["extra"] = 1;
  document["uefi_serial"] = 7;
  document["boot_disk_index"] = 2;
  // This and several other values differ from the defaults of a fresh record (4096 MB, 6
  // processors, gfxstream off, transfer on), so a field that was never read would show up.
  document["memory_size_in_mb"] = 8192;
  document["processor_count"] = 8;
  document["gfxstream_enable"] = true;
  document["mirrored_network_enable"] = true;
  document["transfer_pci_enable"] = false;
  // Nested braces become an array of two objects, because each inner list consists of pairs that
  // begin with a string.
  document["share_folders"] = {{{"name", "a"}, {"path", "C:\\a"}, {"port", 1}},
                               {{"name", "b"}, {"path", "C:\\b"}, {"port", 2}}};

  // Goes through the from_json found for VmConfig, the same function that Read calls directly.
  const auto config = document.get<VmConfig>();

  EXPECT_EQ(config.com_ports,
            (std::vector<std::string>{"\\\\.\\pipe\\pivora_uart", "\\\\.\\pipe\\pivora_com2"}));
  EXPECT_EQ(static_cast<int32_t>(config.uefi_serial), 7);
  EXPECT_EQ(config.vm_caas_disk.path, "C:\\pivora\\caas.vhdx");
  EXPECT_TRUE(config.vm_caas_disk.read_only);
  EXPECT_TRUE(config.vm_caas_disk.use_host_io_cache);
  EXPECT_EQ(config.vm_data_disk.path, "C:\\pivora\\data.vhdx");
  EXPECT_FALSE(config.vm_data_disk.read_only);
  EXPECT_FALSE(config.vm_data_disk.use_host_io_cache);
  EXPECT_EQ(config.vm_swap_disk.path, "C:\\pivora\\swap.vhdx");
  EXPECT_EQ(config.new_share_folder.name, "shared");
  EXPECT_EQ(config.new_share_folder.path, "C:\\pivora\\shared");
  EXPECT_EQ(config.new_share_folder.port, 50001u);
  EXPECT_EQ(config.boot_disk_index, 2);
  EXPECT_EQ(config.memory_size_in_mb, 8192u);
  EXPECT_EQ(config.processor_count, 8u);
  EXPECT_EQ(config.uart_com_port, "\\\\.\\pipe\\pivora_uart");
  EXPECT_EQ(config.uart_file_path, document["uart_file_path"].get<std::string>());
  EXPECT_EQ(config.gl_transport, "wormhole");
  EXPECT_TRUE(config.fence_enable);
  EXPECT_TRUE(config.audio_pci_enable);
  EXPECT_TRUE(config.video_pci_enable);
  EXPECT_TRUE(config.gfxstream_enable);
  EXPECT_TRUE(config.memory_deferred_commit);
  EXPECT_FALSE(config.memory_cold_discard_hint);
  EXPECT_TRUE(config.terminate_on_last_handle_closed_enable);
  EXPECT_TRUE(config.input_pci_enable);
  EXPECT_FALSE(config.transfer_pci_enable);
  EXPECT_TRUE(config.mirrored_network_enable);
  // Must hold before the elements are indexed.
  ASSERT_EQ(config.share_folders.size(), 2u);
  EXPECT_EQ(config.share_folders[0].name, "a");
  EXPECT_EQ(config.share_folders[1].path, "C:\\b");
  EXPECT_EQ(config.share_folders[1].port, 2u);
}

TEST(VmConfigTest, DefaultsOfAFreshRecord) {
  const VmConfig config;
  EXPECT_EQ(config.uefi_serial, ovm::UefiSerial::kDefault);
  // Pins the number as well as the name, because the document stores this setting as a plain
  // number.
  EXPECT_EQ(static_cast<int32_t>(config.uefi_serial), 2);
  EXPECT_EQ(config.memory_size_in_mb, 4096u);
  EXPECT_EQ(config.processor_count, 6u);
  EXPECT_TRUE(config.vm_caas_disk.use_host_io_cache);
  EXPECT_TRUE(config.audio_pci_enable && config.video_pci_enable && config.memory_deferred_commit &&
              config.input_pci_enable && config.transfer_pci_enable);
  EXPECT_FALSE(config.fence_enable || config.gfxstream_enable || config.memory_cold_discard_hint ||
               config.terminate_on_last_handle_closed_enable || config.mirrored_network_enable);
}

// Runs the reader and gives the library's error id and text (0 when read).
struct ReadResult {
  // Stays 0 unless an exception sets it, so 0 means the whole document was read.
  int id = 0;
  std::string what;
  VmConfig config;
};

ReadResult Read(const json& document) {
  ReadResult result;
  try {
    // Fills the result's own record instead of using get, which would lose the partly filled
    // object when the reader throws.
    ovm::from_json(document, result.config);
  } catch (const nlohmann::json::exception& error) {
    result.id = error.id;
    result.what = error.what();
  }
  return result;
}

// removed lists the top-level keys taken out of the document, and named is the one the error must
// mention. With two keys removed, a row fixes which of them is read first.
struct MissingCase {
  std::vector<std::string> removed;
  std::string named;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << "without " << testing::PrintToString(c.removed);
}

class VmConfigMissingKeyTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(VmConfigMissingKeyTest, FirstMissingKeyInReadOrderIsNamed) {
  json document = test_support::VmConfigDocument();
  for (const std::string& key : GetParam().removed) document.erase(key);
  const ReadResult result = Read(document);
  EXPECT_EQ(result.id, 403);
  // Only part of the text is compared, since the library puts its own prefix in front of it.
  EXPECT_NE(result.what.find("key '" + GetParam().named + "' not found"), std::string::npos)
      << result.what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VmConfigMissingKeyTest,
    ::testing::Values(MissingCase{{"mirrored_network_enable"}, "mirrored_network_enable"},
                      // Declared after it, but read before it.
                      MissingCase{{"mirrored_network_enable", "input_pci_enable"},
                                  "input_pci_enable"},
                      MissingCase{{"share_folders", "com_ports"}, "com_ports"},
                      MissingCase{{"memory_size_in_mb"}, "memory_size_in_mb"}));

// The value is present and correct under a key that differs in one capital letter. The lookup must
// still fail instead of accepting the near match.
TEST(VmConfigTest, KeysAreMatchedWithTheirCase) {
  json document = test_support::VmConfigDocument();
  document["Gl_transport"] = document["gl_transport"];
  document.erase("gl_transport");
  const ReadResult result = Read(document);
  EXPECT_EQ(result.id, 403);
  EXPECT_NE(result.what.find("'gl_transport'"), std::string::npos) << result.what;
}

TEST(VmConfigTest, NestedObjectsNeedEveryKey) {
  json document = test_support::VmConfigDocument();
  // Only the second element lacks its port, so the check has to reach past a complete first
  // element.
  document["share_folders"] = {{{"name", "a"}, {"path", "C:\\a"}, {"port", 1}},
                               {{"name", "b"}, {"path", "C:\\b"}}};
  ReadResult result = Read(document);
  EXPECT_EQ(result.id, 403);
  EXPECT_NE(result.what.find("'port'"), std::string::npos) << result.what;

  // Starts from a fresh document, because the broken share_folders entry would otherwise remain
  // and could be reported in place of the disk.
  document = test_support::VmConfigDocument();
  document["vm_swap_disk"].erase("use_host_io_cache");
  result = Read(document);
  EXPECT_EQ(result.id, 403);
  EXPECT_NE(result.what.find("'use_host_io_cache'"), std::string::npos) << result.what;
}

TEST(VmConfigTest, ValuesThatAreNoObjectFailTheLookup) {
  json document = test_support::VmConfigDocument();
  document["vm_data_disk"] = nullptr;
  EXPECT_EQ(Read(document).id, 304);

  document = test_support::VmConfigDocument();
  // The braces make a one-element array. It passes as a list, and the failure comes from looking
  // up a key in the number 1.
  document["share_folders"] = {1};
  EXPECT_EQ(Read(document).id, 304);

  // Even a complete document is refused when it is wrapped in an array, since keys cannot be
  // looked up there.
  EXPECT_EQ(Read(json::array({test_support::VmConfigDocument()})).id, 304);
}

// Two values are wrong, but only the string error for gl_transport is reported, so the boolean
// error of fence_enable is never reached. The processor count of 9 was stored before that and is
// not rolled back.
TEST(VmConfigTest, ReadingStopsAtTheFirstProblemWithEarlierFieldsFilled) {
  json document = test_support::VmConfigDocument();
  document["processor_count"] = 9;
  document["gl_transport"] = 1;
  document["fence_enable"] = "yes";
  const ReadResult result = Read(document);
  EXPECT_EQ(result.id, 302);
  EXPECT_NE(result.what.find("type must be string, but is number"), std::string::npos)
      << result.what;
  EXPECT_EQ(result.config.processor_count, 9u);
  EXPECT_TRUE(result.config.gl_transport.empty());
}

// One value put under one key: what the field then holds, or the kind the
// refusal names.
struct KindCase {
  // For new_share_folder the value is put under the port inside that object, not in place of the
  // object itself.
  const char* key;
  json value;
  uint64_t expected;       // the field's value as an unsigned number, when read
  const char* refused_as;  // expected kind in the 302 text, or null when read
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.key << "=" << c.value.dump(); }

uint64_t FieldValue(const VmConfig& config, const std::string& key) {
  if (key == "boot_disk_index") return config.boot_disk_index;
  if (key == "processor_count") return config.processor_count;
  if (key == "memory_size_in_mb") return config.memory_size_in_mb;
  // Converted to 32 bits first: -3 then becomes 4294967293, whereas a direct conversion to 64 bits
  // would give a far larger number.
  if (key == "uefi_serial") return static_cast<uint32_t>(config.uefi_serial);
  if (key == "new_share_folder") return config.new_share_folder.port;
  if (key == "fence_enable") return config.fence_enable ? 1 : 0;
  // The two lists are compared by their length only, which is enough for the rows with empty
  // arrays.
  if (key == "com_ports") return config.com_ports.size();
  if (key == "share_folders") return config.share_folders.size();
  // Reports an unknown key as a failure, since the 0 returned below could match an expected 0 by
  // accident.
  ADD_FAILURE() << "no field for " << key;
  return 0;
}

class VmConfigKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(VmConfigKindTest, ConvertsOrRefuses) {
  const KindCase& c = GetParam();
  json document = test_support::VmConfigDocument();
  if (std::string(c.key) == "new_share_folder") {
    document["new_share_folder"]["port"] = c.value;
  } else {
    document[c.key] = c.value;
  }
  const ReadResult result = Read(document);
  if (c.refused_as == nullptr) {
    // Ends the test on an error, because a partly filled record would make the comparison below
    // meaningless.
    ASSERT_EQ(result.id, 0) << result.what;
    EXPECT_EQ(FieldValue(result.config, c.key), c.expected);
  } else {
    EXPECT_EQ(result.id, 302);
    EXPECT_NE(result.what.find(std::string("type must be ") + c.refused_as), std::string::npos)
        << result.what;
  }
}

constexpr uint64_t kMax32 = 4294967295u;
constexpr uint64_t kMax64 = 18446744073709551615u;

// Narrowing keeps the low bits: 65537 is 65536 + 1 and becomes 1 in 16 bits, and 4294967298
// becomes 2 in 32 bits. Fractions are cut off first, so -2.5 turns into -2 and then into kMax32 -
// 1. Rows that are refused carry an expected value of 0, which is not compared. In the mixed list
// the array itself is accepted, and the number 2 inside it is what gets refused as not being a
// string.
INSTANTIATE_TEST_SUITE_P(
    Table, VmConfigKindTest,
    ::testing::Values(
        // 16- and 32-bit fields: narrowed to their width, booleans as 1 and 0.
        KindCase{"boot_disk_index", 65537, 1, nullptr},
        KindCase{"boot_disk_index", -1, 65535, nullptr},
        KindCase{"boot_disk_index", 3.9, 3, nullptr}, KindCase{"boot_disk_index", true, 1, nullptr},
        KindCase{"boot_disk_index", "1", 0, "number"},
        KindCase{"processor_count", true, 1, nullptr},
        KindCase{"processor_count", false, 0, nullptr},
        KindCase{"processor_count", -1, kMax32, nullptr},
        KindCase{"processor_count", 4294967297u, 1, nullptr},
        KindCase{"processor_count", -2.5, kMax32 - 1, nullptr},
        KindCase{"processor_count", nullptr, 0, "number"},
        KindCase{"new_share_folder", true, 1, nullptr},
        KindCase{"new_share_folder", 70000.9, 70000, nullptr},
        // Floats beyond the 64-bit range saturate instead of being undefined.
        KindCase{"processor_count", 1e300, kMax32, nullptr},
        // The 64-bit number refuses booleans.
        KindCase{"memory_size_in_mb", 4096.9, 4096, nullptr},
        KindCase{"memory_size_in_mb", true, 0, "number"},
        KindCase{"memory_size_in_mb", kMax64, kMax64, nullptr},
        KindCase{"memory_size_in_mb", -1, kMax64, nullptr},
        // The enumeration refuses booleans and truncates floats toward zero.
        KindCase{"uefi_serial", 2.5, 2, nullptr},
        KindCase{"uefi_serial", -3.7, static_cast<uint32_t>(-3), nullptr},
        KindCase{"uefi_serial", 4294967298u, 2, nullptr},
        KindCase{"uefi_serial", true, 0, "number"},
        // Booleans only from booleans.
        KindCase{"fence_enable", 1, 0, "boolean"}, KindCase{"fence_enable", "true", 0, "boolean"},
        KindCase{"fence_enable", false, 0, nullptr},
        // Lists must be arrays of the right elements; empty ones are fine.
        KindCase{"com_ports", json::array(), 0, nullptr}, KindCase{"com_ports", "COM1", 0, "array"},
        KindCase{"com_ports", {"COM1", 2}, 0, "string"},
        KindCase{"share_folders", json::array(), 0, nullptr},
        KindCase{"share_folders", json::object(), 0, "array"}));

}  // namespace
