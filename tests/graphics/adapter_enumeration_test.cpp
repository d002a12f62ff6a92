/*
 * Runs EnumerateAdapters against a described machine instead of real hardware. A test fills
 * `machine_.adapters`, then calls Enumerate, which passes the four fakes in `kFake`; they find the
 * description through `g_machine`, because plain function pointers carry no context. The fakes
 * take their handles from Wine's gdi32 and log each opening and each successful closing. TearDown
 * compares the two logs, so each fixture test also checks for leaked handles. The last test works
 * without the fakes and calls the detector on the system itself.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/win/module_export.h"
#include "graphics/adapter_enumeration.h"
#include "graphics/dedicated_gpu_memory.h"
#include "graphics/graphic_info_detector.h"

namespace graphics {
namespace {

using namespace d3dkmt;

constexpr uint64_t kGiB = 1ull << 30;
constexpr NtStatus kInvalidParameter = static_cast<NtStatus>(0xC000000D);
constexpr NtStatus kBufferTooSmall = static_cast<NtStatus>(0xC0000023);

// One adapter of the machine that the stand-in enumeration describes.
struct FakeAdapter {
  // Affects opening by LUID only: FakeEnumAdapters2 still lists the adapter and hands out a handle
  // for it, which the code under test has to close.
  bool opens = true;
  std::optional<uint32_t> type;  // none: the type query fails
  uint64_t dedicated_video_memory = 0;
  std::wstring description{};
  // The one physical adapter index for which the device-id query answers.
  std::optional<uint32_t> device_ids_index = 0;
};

// Wine lists no adapters (it lacks D3DKMTEnumAdapters2 and
// D3DKMTQueryAdapterInfo), so these two answer for `adapters` instead. The
// handles are Wine's own: its D3DKMTOpenAdapterFromLuid opens one for any
// LUID and its D3DKMTCloseAdapter closes it, so a handle closed twice or
// never shows.
struct FakeMachine {
  std::vector<FakeAdapter> adapters;
  // Fails the count call alone (null `adapters`), and takes precedence over `reported_count`.
  bool count_fails = false;
  std::optional<ULONG> reported_count;  // what the count call says, if not the truth
  // Holds only the handles open at this moment, while the two vectors below keep the full history.
  // A handle value that is reused after closing therefore appears once here but twice in each
  // vector.
  std::map<Handle, size_t> open;        // handle -> adapter
  std::vector<Handle> handed_out;
  std::vector<Handle> closed;
  int bad_queries = 0;  // on a handle not open, or with a wrong buffer size
};
// Set by SetUp and cleared by TearDown. The fakes dereference it without a check, so they may run
// only between the two.
FakeMachine* g_machine = nullptr;

// The lookup runs once, on the first call. The module reference from LoadLibraryW is never
// released, which keeps the cached pointer valid for the rest of the process.
OpenAdapterFromLuidFn WineOpen() {
  static const auto open = win::GetExport<OpenAdapterFromLuidFn>(LoadLibraryW(L"gdi32.dll"),
                                                                 "D3DKMTOpenAdapterFromLuid");
  return open;
}
CloseAdapterFn WineClose() {
  static const auto close =
      win::GetExport<CloseAdapterFn>(LoadLibraryW(L"gdi32.dll"), "D3DKMTCloseAdapter");
  return close;
}

// The LUID encodes the adapter's position, so adapter 1 gets LowPart 0x101 and
// FakeOpenAdapterFromLuid can subtract 0x100 to get back to 1. Change both together.
LUID LuidOf(size_t adapter) { return {static_cast<DWORD>(0x100 + adapter), 0}; }

// The shared path for both ways of getting a handle, by enumeration and by LUID, so both land in
// the same logs. On failure `handle` is left untouched and nothing is logged.
NtStatus OpenAs(size_t adapter, LUID luid, Handle& handle) {
  OpenAdapterFromLuidArgs args{};
  args.adapter_luid = luid;
  const NtStatus status = WineOpen()(&args);
  if (status != kSuccess) return status;
  handle = args.adapter;
  g_machine->open[handle] = adapter;
  g_machine->handed_out.push_back(handle);
  return kSuccess;
}

// Follows the two-call protocol: a null `adapters` asks for the count, and a second call with a
// buffer gets the entries, each with a handle that the caller then owns.
NtStatus APIENTRY FakeEnumAdapters2(EnumAdapters2Args* args) {
  FakeMachine& m = *g_machine;
  if (args->adapters == nullptr) {
    if (m.count_fails) return kInvalidParameter;
    args->num_adapters = m.reported_count.value_or(static_cast<ULONG>(m.adapters.size()));
    return kSuccess;
  }
  // Checked before the loop opens anything, so a listing refused for its size leaves no handles
  // behind.
  if (args->num_adapters < m.adapters.size()) return kBufferTooSmall;
  for (size_t i = 0; i < m.adapters.size(); ++i) {
    AdapterEntry& entry = args->adapters[i];
    entry.adapter_luid = LuidOf(i);
    entry.num_of_sources = static_cast<ULONG>(i + 1);
    if (OpenAs(i, entry.adapter_luid, entry.adapter) != kSuccess) return kInvalidParameter;
  }
  args->num_adapters = static_cast<ULONG>(m.adapters.size());
  return kSuccess;
}

NtStatus APIENTRY FakeOpenAdapterFromLuid(OpenAdapterFromLuidArgs* args) {
  // The subtraction is unsigned: a LowPart below 0x100 wraps to a huge index, which the range
  // check below rejects.
  const size_t adapter = args->adapter_luid.LowPart - 0x100;
  if (adapter >= g_machine->adapters.size() || !g_machine->adapters[adapter].opens) {
    return kInvalidParameter;
  }
  return OpenAs(adapter, args->adapter_luid, args->adapter);
}

// Writes no terminator. Shorter text ends properly only if the caller zeroed the buffer, and text
// of N or more characters fills the whole array, so a reader must stop at the array's length as
// well as at a zero.
template <size_t N>
void Fill(wchar_t (&field)[N], const std::wstring& text) {
  std::copy_n(text.begin(), std::min(text.size(), N), field);
}

// Answers from the adapter that the handle was opened for, so either kind of handle works while it
// is open. Two sorts of failure are kept apart: a closed handle, an unlisted type or a wrong size
// counts in `bad_queries` and fails the test in TearDown, whereas a refusal from the switch is an
// ordinary answer that the enumeration must cope with.
NtStatus APIENTRY FakeQueryAdapterInfo(const QueryAdapterInfoArgs* args) {
  FakeMachine& m = *g_machine;
  const auto open = m.open.find(args->adapter);
  // The sizes Microsoft publishes for each query type.
  static const std::map<uint32_t, UINT> kSizes = {
      {8, 2080}, {6, 12}, {4, 16}, {3, 24}, {15, 4}, {30, 4}, {31, 28}, {64, 132}, {65, 8192}};
  const auto size = kSizes.find(args->type);
  if (open == m.open.end() || size == kSizes.end() ||
      args->private_driver_data_size != size->second) {
    ++m.bad_queries;
    return kInvalidParameter;
  }
  const size_t i = open->second;
  const FakeAdapter& adapter = m.adapters[i];
  void* data = args->private_driver_data;
  switch (args->type) {
    case kQueryAdapterRegistryInfo: {
      auto& info = *static_cast<AdapterRegistryInfo*>(data);
      Fill(info.adapter_string, L"Adapter " + std::to_wstring(i));
      Fill(info.bios_string, L"Bios");
      Fill(info.dac_type, L"Integrated RAMDAC");
      Fill(info.chip_type, L"Chip");
      return kSuccess;
    }
    case kQueryAdapterAddress:
      *static_cast<AdapterAddress*>(data) = {static_cast<UINT>(10 + i), 2, 3};
      return kSuccess;
    case kQueryAdapterGuid:
      static_cast<GUID*>(data)->Data1 = static_cast<unsigned long>(0x1000 + i);
      return kSuccess;
    case kQueryGetSegmentSize:
      *static_cast<SegmentSizeInfo*>(data) = {adapter.dedicated_video_memory, 5, 7};
      return kSuccess;
    case kQueryAdapterType:
      if (!adapter.type) return kInvalidParameter;
      static_cast<AdapterType*>(data)->value = *adapter.type;
      return kSuccess;
    case kQueryPhysicalAdapterCount:
      static_cast<PhysicalAdapterCount*>(data)->count = 1;
      return kSuccess;
    case kQueryPhysicalAdapterDeviceIds: {
      auto& ids = *static_cast<QueryDeviceIds*>(data);
      // The index is input as well as part of the record: the caller sets it before the call, and
      // only the configured one is answered. An empty `device_ids_index` matches no index.
      if (ids.physical_adapter_index != adapter.device_ids_index) return kInvalidParameter;
      ids.vendor_id = 0x10DE;
      ids.device_id = static_cast<UINT>(0x2000 + i);
      ids.sub_vendor_id = 0x1043;
      ids.sub_system_id = 0x87;
      ids.revision_id = 0xA1;
      ids.bus_type = 4;
      return kSuccess;
    }
    case kQueryGpuVersion: {
      auto& version = *static_cast<GpuVersion*>(data);
      if (version.physical_adapter_index != 0) return kInvalidParameter;
      Fill(version.bios_version, L"94.06.2f.00.9d");
      Fill(version.gpu_architecture, L"Turing");
      return kSuccess;
    }
    case kQueryDriverDescription:
      Fill(static_cast<DriverDescription*>(data)->driver_description, adapter.description);
      return kSuccess;
  }
  return kInvalidParameter;
}

// Only a close that Wine accepts is logged. Erasing the handle from `open` makes any later query
// on it count as a bad one.
NtStatus APIENTRY FakeCloseAdapter(const CloseAdapterArgs* args) {
  const NtStatus status = WineClose()(args);
  if (status == kSuccess) {
    g_machine->closed.push_back(args->adapter);
    g_machine->open.erase(args->adapter);
  }
  return status;
}

constexpr Functions kFake = {FakeEnumAdapters2, FakeOpenAdapterFromLuid, FakeQueryAdapterInfo,
                             FakeCloseAdapter};

class AdapterEnumerationTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test calls a null export.
  void SetUp() override {
    ASSERT_NE(WineOpen(), nullptr);
    ASSERT_NE(WineClose(), nullptr);
    g_machine = &machine_;
  }

  void TearDown() override {
    // Every handle that the enumeration or the opening handed out is closed,
    // once.
    EXPECT_TRUE(machine_.open.empty());
    // Handles may be closed in any order, so both logs are sorted before the comparison. The
    // vectors keep duplicates, so the number of closings per handle value must match too.
    std::sort(machine_.handed_out.begin(), machine_.handed_out.end());
    std::sort(machine_.closed.begin(), machine_.closed.end());
    EXPECT_EQ(machine_.closed, machine_.handed_out);
    EXPECT_EQ(machine_.bad_queries, 0);
    g_machine = nullptr;
  }

  bool Enumerate() { return EnumerateAdapters(kFake, adapters_, indirect_, software_); }

  static std::vector<uint32_t> Indexes(const std::vector<AdapterInfo>& list) {
    std::vector<uint32_t> indexes;
    for (const AdapterInfo& a : list) indexes.push_back(a.index);
    return indexes;
  }

  FakeMachine machine_;
  std::vector<AdapterInfo> adapters_;
  std::vector<AdapterInfo> indirect_;
  std::vector<AdapterInfo> software_;
};

// The memory sizes grow as the adapters become less eligible, so a wrong one slipping through
// would change the result. The 32 GiB adapter is unlisted, the 8 GiB one goes to `indirect_`, and
// the 16 GiB one is in `adapters_` but cannot render, which leaves 2 GiB.
TEST_F(AdapterEnumerationTest, SortsTheAdaptersByTypeAndListsNoneWhoseTypeIsUnknown) {
  machine_.adapters = {
      {.type = 0x80000001, .dedicated_video_memory = 2 * kGiB},  // discrete, stray high bits
      {.type = kAdapterRenderSupported | kAdapterSoftwareDevice},
      {.type = kAdapterRenderSupported | kAdapterIndirectDisplayDevice,
       .dedicated_video_memory = 8 * kGiB},
      {.type = 0x2, .dedicated_video_memory = 16 * kGiB},  // display only
      {.type = std::nullopt, .dedicated_video_memory = 32 * kGiB},
  };
  ASSERT_TRUE(Enumerate());
  EXPECT_EQ(Indexes(adapters_), (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(Indexes(indirect_), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Indexes(software_), (std::vector<uint32_t>{1}));
  // The type query returned 0x80000001, so the unknown high bit must be gone from the stored type.
  EXPECT_EQ(adapters_[0].adapter_type, kAdapterRenderSupported);
  EXPECT_EQ(ChooseDedicatedGpuMemory(adapters_), 2 * kGiB);
}

TEST_F(AdapterEnumerationTest, PassesOverAnAdapterThatDoesNotOpen) {
  machine_.adapters = {{.opens = false, .type = kAdapterRenderSupported},
                       {.type = kAdapterRenderSupported, .dedicated_video_memory = kGiB}};
  ASSERT_TRUE(Enumerate());
  ASSERT_EQ(adapters_.size(), 1u);
  // The index is the position in the enumeration, not in the result list: the skipped adapter 0
  // still uses up its number.
  EXPECT_EQ(adapters_[0].index, 1u);
  EXPECT_EQ(adapters_[0].adapter_luid.LowPart, LuidOf(1).LowPart);
  EXPECT_EQ(adapters_[0].dedicated_video_memory, kGiB);
}

// The fake derives several values from the adapter's position, such as bus 10 + i and device id
// 0x2000 + i, so data mixed up between adapters would show.
TEST_F(AdapterEnumerationTest, FillsEachRecordFromItsEntryAndItsQueries) {
  machine_.adapters = {
      {.type = kAdapterRenderSupported,
       .dedicated_video_memory = 6 * kGiB,
       .description = std::wstring(4096, L'd'),  // the whole array, no terminator
       .device_ids_index = 1},
      {.type = kAdapterRenderSupported, .description = L"Second", .device_ids_index = 2},
  };
  ASSERT_TRUE(Enumerate());
  ASSERT_EQ(adapters_.size(), 2u);
  const AdapterInfo& first = adapters_[0];
  // FakeEnumAdapters2 opens all its handles before it returns, so `handed_out[0]` is the one in
  // the first enumeration entry, not one opened by LUID. Only its value is compared; TearDown
  // requires it to be closed.
  EXPECT_EQ(first.adapter_handle, machine_.handed_out[0]);
  EXPECT_EQ(first.num_of_sources, 1u);
  EXPECT_EQ(first.adapter_string, L"Adapter 0");
  EXPECT_EQ(first.bios_string, L"Bios");
  EXPECT_EQ(first.dac_type, L"Integrated RAMDAC");
  EXPECT_EQ(first.chip_type, L"Chip");
  EXPECT_EQ(first.bus_number, 10u);
  EXPECT_EQ(first.device_number, 2u);
  EXPECT_EQ(first.function_number, 3u);
  EXPECT_EQ(first.adapter_guid.Data1, 0x1000u);
  EXPECT_EQ(first.dedicated_video_memory, 6 * kGiB);
  EXPECT_EQ(first.dedicated_system_memory, 5u);
  EXPECT_EQ(first.shared_system_memory, 7u);
  EXPECT_EQ(first.physical_adapter_count, 1u);
  EXPECT_EQ(first.bios_version, L"94.06.2f.00.9d");
  EXPECT_EQ(first.gpu_architecture, L"Turing");
  // The text fills all 4096 characters of the array, so reading must stop at its end without a
  // terminator.
  EXPECT_EQ(first.driver_description, std::wstring(4096, L'd'));
  // The device ids come from the first physical index that answers.
  EXPECT_EQ(first.device_ids.physical_adapter_index, 1u);
  EXPECT_EQ(first.device_ids.vendor_id, 0x10DEu);
  EXPECT_EQ(first.device_ids.device_id, 0x2000u);
  EXPECT_EQ(first.device_ids.bus_type, 4u);
  // Indexes are tried only up to the number of enumerated adapters.
  EXPECT_EQ(adapters_[1].device_ids.vendor_id, 0u);
  EXPECT_EQ(adapters_[1].device_ids.device_id, 0u);
  EXPECT_EQ(adapters_[1].driver_description, L"Second");
}

TEST_F(AdapterEnumerationTest, FailsWhenTheEnumerationFails) {
  machine_.adapters = {{.type = kAdapterRenderSupported}, {.type = kAdapterRenderSupported}};
  machine_.count_fails = true;
  EXPECT_FALSE(Enumerate());
  // An adapter that appears between the count and the listing.
  machine_.count_fails = false;
  // The count says 1 while two adapters exist, so a buffer sized by it is refused with
  // `kBufferTooSmall`.
  machine_.reported_count = 1;
  EXPECT_FALSE(Enumerate());
  EXPECT_TRUE(adapters_.empty());
}

TEST(SystemAdapters, WineCannotEnumerateSoTheMemoryIsZeroAndNoHandleStaysOpen) {
  std::vector<AdapterInfo> adapters;
  std::vector<AdapterInfo> indirect;
  std::vector<AdapterInfo> software;
  EXPECT_FALSE(GraphicInfoDetector::Instance()->EnumAdapters(adapters, indirect, software));
  EXPECT_TRUE(adapters.empty() && indirect.empty() && software.empty());

  // The first count comes after the EnumAdapters call, so handles which that call opened once and
  // kept are already in it. A leak of one handle per query would then raise the second count by
  // 200.
  DWORD before = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(GraphicInfoDetector::QueryDedicatedGpuMemory(), 0u);
  DWORD after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace graphics
