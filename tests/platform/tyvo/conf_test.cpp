/*
 * Checks what a VM configuration accepts, which error code it gives for the rest, and what its
 * getters read back. Every test works on a fresh configuration made in SetUp; the range test adds
 * a kernel-log handle and a forwarder handle. Where a test mixes good and bad items, the count
 * read afterwards shows that refused ones left nothing behind.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tyvo_fixture.h"

namespace {

using test_support::kVmGuid;
using tyvo_test::MakeDisk;
using tyvo_test::MakeShare;
using tyvo_test::TyvoTest;

class TyvoConf : public TyvoTest {
 protected:
  // A failed assertion here makes googletest skip the test body, so the tests can rely on conf_
  // being set.
  void SetUp() override { ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf_), 0); }
  uint32_t DiskCount() {
    uint32_t count = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions.
    EXPECT_EQ(api_.TyvoGetHcsVmDiskCount(conf_, &count), 0);
    return count;
  }
  TyvoConfHandle conf_ = nullptr;
};

TEST_F(TyvoConf, DiskPathMustEndWithinItsField) {
  // The field holds 260 units, so 259 characters plus the NUL are the longest text that fits.
  TyvoHcsVmDisk longest = MakeDisk(std::wstring(259, L'a'), 0, 0);
  EXPECT_EQ(api_.TyvoAddHcsVmDisk(conf_, &longest), 0);

  TyvoHcsVmDisk unterminated = MakeDisk(L"", 0, 0);
  // Overwrites the whole array, its last unit included, so no NUL is left inside the field.
  std::fill(std::begin(unterminated.path), std::end(unterminated.path), L'b');
  EXPECT_EQ(api_.TyvoAddHcsVmDisk(conf_, &unterminated), kTyvoErrorInvalidParameter);

  // Each flag byte is tried alone with a value other than 0 or 1, while the path and the other
  // flag stay valid.
  TyvoHcsVmDisk bad_flag = MakeDisk(L"C:\\d.vhdx", 2, 0);
  EXPECT_EQ(api_.TyvoAddHcsVmDisk(conf_, &bad_flag), kTyvoErrorInvalidParameter);
  bad_flag = MakeDisk(L"C:\\d.vhdx", 0, 0xFF);
  EXPECT_EQ(api_.TyvoAddHcsVmDisk(conf_, &bad_flag), kTyvoErrorInvalidParameter);

  // Bytes after the NUL and the reserved tail are not significant.
  TyvoHcsVmDisk trailing = MakeDisk(L"C:\\e.vhdx", 1, 1);
  // The path has 9 characters and its NUL is at index 9, so the filling starts at 10 and leaves
  // the text terminated.
  std::fill(std::begin(trailing.path) + 10, std::end(trailing.path), L'z');
  std::memset(trailing.reserved, 0xAB, sizeof(trailing.reserved));
  EXPECT_EQ(api_.TyvoAddHcsVmDisk(conf_, &trailing), 0);

  // Of five adds only the first and the last were accepted, so the trailing disk is at index 1 and
  // index 2 is the first invalid one.
  ASSERT_EQ(DiskCount(), 2u);
  TyvoHcsVmDisk read{};
  ASSERT_EQ(api_.TyvoGetHcsVmDisk(conf_, 1, &read), 0);
  EXPECT_EQ(std::wstring(read.path), L"C:\\e.vhdx");
  EXPECT_EQ(read.read_only, 1);
  EXPECT_EQ(read.use_host_io_cache, 1);
  EXPECT_EQ(api_.TyvoGetHcsVmDisk(conf_, 2, &read), kTyvoErrorInvalidIndex);
}

TEST_F(TyvoConf, ShareNameAndPathMustEndWithinTheirFields) {
  // The longest texts that still leave room for a NUL; they are read back in full below.
  TyvoHcsVmShareFolder longest = MakeShare(std::wstring(19, L'n'), std::wstring(259, L'p'), 7);
  EXPECT_EQ(api_.TyvoAddHcsVmShareFolder(conf_, &longest), 0);

  TyvoHcsVmShareFolder long_name = MakeShare(L"", L"C:\\s", 7);
  std::fill(std::begin(long_name.name), std::end(long_name.name), L'n');
  EXPECT_EQ(api_.TyvoAddHcsVmShareFolder(conf_, &long_name), kTyvoErrorInvalidParameter);

  TyvoHcsVmShareFolder long_path = MakeShare(L"s", L"", 7);
  std::fill(std::begin(long_path.path), std::end(long_path.path), L'p');
  EXPECT_EQ(api_.TyvoAddHcsVmShareFolder(conf_, &long_path), kTyvoErrorInvalidParameter);

  TyvoHcsVmShareFolder empty = MakeShare(L"", L"", 0);
  // Port 0 is accepted for a share, unlike in a port mapping.
  EXPECT_EQ(api_.TyvoAddHcsVmShareFolder(conf_, &empty), 0) << "empty texts are terminated texts";

  uint32_t count = 0;
  ASSERT_EQ(api_.TyvoGetHcsVmShareFolderCount(conf_, &count), 0);
  // Four adds, two of them refused for a text without an end.
  ASSERT_EQ(count, 2u);
  TyvoHcsVmShareFolder read{};
  ASSERT_EQ(api_.TyvoGetHcsVmShareFolder(conf_, 0, &read), 0);
  EXPECT_EQ(std::wstring(read.name), std::wstring(19, L'n'));
  EXPECT_EQ(std::wstring(read.path), std::wstring(259, L'p'));
  EXPECT_EQ(read.port, 7u);
}

TEST_F(TyvoConf, OutOfRangeValuesAreRefused) {
  TyvoDmesgHandle dmesg = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
  TyvoForwarderHandle forwarder = nullptr;
  ASSERT_EQ(api_.TyvoNewLdtForwarder(&forwarder), 0);
  const auto& a = api_;
  TyvoConfHandle c = conf_;
  GUID null_guid{};
  // Each entry pairs a label with one call that has a single bad argument. Many of the values lie
  // just past a limit, such as 257 processors or port 65536. The lambdas capture by reference and
  // so must run while the handles and null_guid above are in scope.
  std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"processors 0", [&] { return a.TyvoSetHcsVmProcessorCount(c, 0); }},
      {"processors 257", [&] { return a.TyvoSetHcsVmProcessorCount(c, 257); }},
      {"memory 63 MiB", [&] { return a.TyvoSetHcsVmMemorySize(c, 63); }},
      {"network mode 3", [&] { return a.TyvoSetHcsVmNetworkMode(c, 3); }},
      {"network mode -1", [&] { return a.TyvoSetHcsVmNetworkMode(c, -1); }},
      {"engine variant 3", [&] { return a.TyvoSetEngineVariant(c, 3); }},
      {"PCI kind 6", [&] { return a.TyvoAddPciDevice(c, static_cast<TyvoPciDeviceKind>(6)); }},
      {"PCI kind -1", [&] { return a.TyvoAddPciDevice(c, static_cast<TyvoPciDeviceKind>(-1)); }},
      {"null VM id", [&] { return a.TyvoSetHcsVmGuid(c, &null_guid); }},
      {"MAC text", [&] { return a.TyvoSetHcsVmNetworkMacAddress(c, L"00-15-5D-0A-0B"); }},
      {"MAC mixed separators",
       [&] { return a.TyvoSetHcsVmNetworkMacAddress(c, L"00-15:5D-0A-0B-0C"); }},
      {"port mapping protocol", [&] { return a.TyvoAddHcsVmPortMappingItem(c, 1, 80, 80); }},
      {"port mapping port 0", [&] { return a.TyvoAddHcsVmPortMappingItem(c, 6, 0, 80); }},
      {"SDDL", [&] { return a.TyvoSetHcsSocketSddl(c, L"no sddl"); }},
      {"pipe port 0", [&] { return a.TyvoSetPipePort(0); }},
      {"pipe port 65536", [&] { return a.TyvoSetPipePort(65536); }},
      {"logger level 5", [&] { return a.TyvoSetLoggerLevel(5); }},
      {"logger level -1", [&] { return a.TyvoSetLoggerLevel(-1); }},
      {"kernel log size 0", [&] { return a.TyvoSetHcsVmDmesgFileMaxSize(dmesg, 0); }},
      {"kernel log count 0", [&] { return a.TyvoSetHcsVmDmesgFileMaxCount(dmesg, 0); }},
      {"kernel log count 1001", [&] { return a.TyvoSetHcsVmDmesgFileMaxCount(dmesg, 1001); }},
      {"kernel log empty file name", [&] { return a.TyvoSetHcsVmDmesgFilename(dmesg, L""); }},
      {"forwarder id 0", [&] { return a.TyvoSetLdtForwarderId(forwarder, 0); }},
      {"forwarder null VM id", [&] { return a.TyvoStartLdtForwarder(forwarder, nullptr, 3000); }},
      {"forwarder port 0", [&] { return a.TyvoStartLdtForwarder(forwarder, &kVmGuid, 0); }},
  };
  for (const auto& [what, call] : calls) {
    // The label tells which entry failed, since all of them share this line.
    EXPECT_EQ(call(), kTyvoErrorInvalidParameter) << what;
  }
  // Valid neighbours of the refused values, to show that the checks are not simply refusing
  // everything: one separator used throughout, lower-case hex digits, a well-formed SDDL text and
  // the highest port.
  EXPECT_EQ(a.TyvoSetHcsVmNetworkMacAddress(c, L"00:15:5d:0a:0b:0c"), 0);
  EXPECT_EQ(a.TyvoSetHcsSocketSddl(c, L"D:P(A;;GA;;;SY)"), 0);
  EXPECT_EQ(a.TyvoSetPipePort(65535), 0);
}

TEST_F(TyvoConf, DuplicateDevicesAndPortMappingsAreRefused) {
  EXPECT_EQ(api_.TyvoAddPciDevice(conf_, kTyvoWormholeGfxstreamDevice), 0);
  // The two kinds have different values but share one slot, so either of them blocks the other.
  EXPECT_EQ(api_.TyvoAddPciDevice(conf_, kTyvoWormholeDevice), kTyvoErrorAlreadyExists)
      << "one wormhole device";
  EXPECT_EQ(api_.TyvoAddPciDevice(conf_, kTyvoAudioDevice), 0);
  EXPECT_EQ(api_.TyvoAddPciDevice(conf_, kTyvoAudioDevice), kTyvoErrorAlreadyExists);
  EXPECT_EQ(api_.TyvoAddHcsVmPortMappingItem(conf_, 6, 5555, 5555), 0);
  // Only the last port differs from the mapping above, so the protocol and the first port alone
  // decide what is a duplicate. With protocol 17 in place of 6 the same ports are free again.
  EXPECT_EQ(api_.TyvoAddHcsVmPortMappingItem(conf_, 6, 5555, 6666), kTyvoErrorAlreadyExists);
  EXPECT_EQ(api_.TyvoAddHcsVmPortMappingItem(conf_, 17, 5555, 5555), 0)
      << "UDP is another port space";
}

TEST_F(TyvoConf, GettersReadBackWithTheBufferProtocol) {
  uint32_t processors = 0;
  uint64_t memory = 0;
  EXPECT_EQ(api_.TyvoGetHcsVmProcessorCount(conf_, &processors), 0);
  EXPECT_EQ(api_.TyvoGetHcsVmMemorySize(conf_, &memory), 0);
  EXPECT_EQ(processors, 2u) << "default";
  EXPECT_EQ(memory, 2048u) << "default";

  ASSERT_EQ(api_.TyvoAddHcsVmComPort(conf_, L"\\\\.\\pipe\\first"), 0);
  ASSERT_EQ(api_.TyvoAddHcsVmComPort(conf_, L"\\\\.\\pipe\\second"), 0);
  // Removing index 0 moves the second port down to it, which leaves index 1 past the end.
  ASSERT_EQ(api_.TyvoRemoveHcsVmComPort(conf_, 0), 0);
  EXPECT_EQ(api_.TyvoRemoveHcsVmComPort(conf_, 1), kTyvoErrorInvalidIndex);
  // On input units is the buffer's capacity; when that is too small, the call stores the size
  // needed, NUL included. Here 4 goes in and 16 comes out: 15 characters and the NUL.
  uint32_t units = 4;
  wchar_t small[4];
  EXPECT_EQ(api_.TyvoGetHcsVmComPort(conf_, 0, small, &units), kTyvoErrorInsufficientBuffer);
  EXPECT_EQ(units, std::wcslen(L"\\\\.\\pipe\\second") + 1);
  // units now holds the size needed, so the same call succeeds. The comparison goes through
  // c_str() because the string's own length counts the NUL too.
  std::wstring name(units, L'?');
  EXPECT_EQ(api_.TyvoGetHcsVmComPort(conf_, 0, name.data(), &units), 0);
  EXPECT_EQ(std::wstring(name.c_str()), L"\\\\.\\pipe\\second");

  ASSERT_EQ(api_.TyvoSetHcsDefaultSocketSddl(conf_), 0);
  // A null buffer with capacity 0 is the way to ask for the size alone.
  units = 0;
  EXPECT_EQ(api_.TyvoGetHcsSocketSddl(conf_, nullptr, &units), kTyvoErrorInsufficientBuffer);
  EXPECT_GT(units, 3u);

  GUID read{};
  ASSERT_EQ(api_.TyvoSetHcsVmGuid(conf_, &kVmGuid), 0);
  ASSERT_EQ(api_.TyvoGetHcsVmGuid(conf_, &read), 0);
  EXPECT_EQ(read, kVmGuid);

  wchar_t version[32];
  units = 32;
  EXPECT_EQ(api_.TyvoGetVersion(version, &units), 0);
  EXPECT_GT(units, 1u);
}

}  // namespace
