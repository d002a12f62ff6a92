/*
 * Checks how the SSID is found, cached and logged, first against Wine's own WLAN service and then
 * against a fake one. The fixture installs a table of fake system calls that answer from a
 * FakeWlan, which the test fills with interfaces, errors and a clock. The fakes also record open
 * handles, live memory and wrong arguments, so a test can check afterwards that the probe cleaned
 * up. Log lines go to a file in a temporary directory and are read back from there.
 */
#include "common/wifi_helper.h"

#include <windows.h>
#include <wlanapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/wifi_system_calls.h"
#include "corelib/cclog.h"
#include "test_support/files.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

// This process's cclog lines from the wireless probe, as "<thread id>|<message>".
std::vector<std::string> WifiLogLines() {
  // The flush comes first so that lines still held by the log are in the file when it is read.
  oskvar::cclog& log = oskvar::cclog::instance();
  log.Flush();
  std::string head = ".";
  head += std::to_string(oskvar::cclog::pid());
  head += "][RefreshWifiInfo]: ";
  std::vector<std::string> lines;
  // A matching line is "<tag>[<thread id>.<pid>][RefreshWifiInfo]: <message>". The thread id is
  // what lies between the bracket after the tag and the dot where `head` begins. Lines of other
  // processes or other functions do not contain `head` and are skipped.
  for (const std::string& line : test_support::ReadLines(log.file_path())) {
    const size_t at = line.find(head);
    if (at == std::string::npos || line.rfind(log.tag() + "[", 0) != 0) continue;
    const std::string thread = line.substr(log.tag().size() + 1, at - log.tag().size() - 1);
    lines.push_back(thread + "|" + line.substr(at + head.size()));
  }
  return lines;
}

// corelib's cclog writes to a file of this test process alone.
class CclogFile {
 public:
  // dir_ is declared before env_, so the directory exists when the variable is set to its path.
  CclogFile() : env_(L"PIVORA_DATA_ROOT", dir_.Path()) {}

 private:
  const test_support::TempDir dir_{L"wifi"};
  const test_support::ScopedEnv env_;
};

// Wine's WLAN service answers with no interfaces.
TEST(WifiUnderWine, NoSsidAndNothingLogged) {
  const CclogFile file;
  EXPECT_EQ(param::GetWifiSsid(), "");
  // Both calls must return the same object, not equal copies.
  EXPECT_EQ(&param::GetWifiInfo(), &param::GetWifiInfo());
  EXPECT_TRUE(WifiLogLines().empty());
  // Shows that the log did have a file, so the empty list above does not come from a log without
  // one.
  EXPECT_FALSE(oskvar::cclog::instance().file_path().empty());
}

// A machine's WLAN service as the test describes it, behind the probe's
// table of system calls, with a journal of what was asked.
struct FakeInterface {
  WLAN_INTERFACE_STATE state = wlan_interface_state_connected;
  std::string ssid;
  // May differ from the real length, even beyond the 32 bytes the record can hold, to test how the
  // probe treats a wrong length.
  ULONG length_field = 0;  // 0: the SSID's length
  DWORD query_error = ERROR_SUCCESS;
  bool short_answer = false;  // a reply smaller than a connection record
};

// Holds both the answers to give and the record of what was asked. Tests change the plain settings
// only while no other thread is calling the probe; the counters and the clock are atomic, and the
// containers that the fakes change are guarded by the mutex.
struct FakeWlan {
  DWORD open_error = ERROR_SUCCESS;
  DWORD enum_error = ERROR_SUCCESS;
  // Makes the enumeration hand out a list although it reports an error, so that the probe has
  // memory to free on its failure path.
  bool list_with_enum_error = false;
  std::vector<FakeInterface> interfaces;
  std::atomic<int64_t> now{1'700'000'000};

  std::atomic<int> opens{0};
  std::atomic<int> enums{0};
  std::vector<int> queried;           // interface indexes; guarded by mutex
  std::set<HANDLE> open_handles;      // guarded by mutex
  std::set<void*> live_memory;        // guarded by mutex
  std::vector<std::string> mistakes;  // wrong arguments; guarded by mutex
  std::mutex mutex;
};

// The system calls are plain functions without a context argument, so they reach the current
// test's fake through this pointer. It is valid only while a FakeWifi fixture lives.
FakeWlan* g_fake = nullptr;

// The index goes into the first field, which gives each interface a GUID of its own that FakeQuery
// can turn back into the index.
GUID InterfaceGuid(int index) {
  GUID guid = {0x5f1c0000u + static_cast<unsigned>(index), 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  return guid;
}

// Fills the block with 'Z' so that bytes the fake never set are recognisable if they reach a
// result. It takes the mutex, which is not recursive, so callers must not hold it.
void* Allocate(size_t size) {
  void* memory = ::operator new(size);
  std::memset(memory, 'Z', size);
  std::lock_guard lock(g_fake->mutex);
  g_fake->live_memory.insert(memory);
  return memory;
}

// Locks the mutex itself. FakeClose and FakeFree already hold it and therefore add to the list
// directly.
void Mistake(const std::string& what) {
  std::lock_guard lock(g_fake->mutex);
  g_fake->mistakes.push_back(what);
}

// Counts the attempt before it can fail, so `opens` includes failed ones. Every successful open
// gives a new handle value, starting at 0x1004, so a closed handle is never mistaken for a later
// one.
DWORD WINAPI FakeOpen(DWORD version, PVOID reserved, PDWORD negotiated, PHANDLE client) {
  ++g_fake->opens;
  if (version != 2 || reserved != nullptr) Mistake("open arguments");
  if (g_fake->open_error != ERROR_SUCCESS) return g_fake->open_error;
  if (negotiated != nullptr) *negotiated = 2;
  static std::atomic<uintptr_t> next{0x1000};
  *client = reinterpret_cast<HANDLE>(next += 4);
  std::lock_guard lock(g_fake->mutex);
  g_fake->open_handles.insert(*client);
  return ERROR_SUCCESS;
}

DWORD WINAPI FakeClose(HANDLE client, PVOID) {
  std::lock_guard lock(g_fake->mutex);
  // Erasing nothing means the handle was never opened or was already closed.
  if (g_fake->open_handles.erase(client) == 0)
    g_fake->mistakes.push_back("close of unknown handle");
  return ERROR_SUCCESS;
}

bool Known(HANDLE client) {
  std::lock_guard lock(g_fake->mutex);
  return g_fake->open_handles.count(client) != 0;
}

DWORD WINAPI FakeEnum(HANDLE client, PVOID, PWLAN_INTERFACE_INFO_LIST* list) {
  ++g_fake->enums;
  if (!Known(client)) Mistake("enum on unknown handle");
  *list = nullptr;
  if (g_fake->enum_error != ERROR_SUCCESS && !g_fake->list_with_enum_error) {
    return g_fake->enum_error;
  }
  const size_t count = g_fake->interfaces.size();
  // Sized for exactly `count` entries. The structure declares one entry itself, so with no
  // interfaces only the header is allocated and there is no first entry to read.
  auto* made = static_cast<PWLAN_INTERFACE_INFO_LIST>(Allocate(
      offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) + count * sizeof(WLAN_INTERFACE_INFO)));
  made->dwNumberOfItems = static_cast<DWORD>(count);
  made->dwIndex = 0;
  for (size_t i = 0; i < count; ++i) {
    made->InterfaceInfo[i].InterfaceGuid = InterfaceGuid(static_cast<int>(i));
    made->InterfaceInfo[i].isState = g_fake->interfaces[i].state;
  }
  *list = made;
  // Returns the configured error even when a list was made, which is the case list_with_enum_error
  // sets up.
  return g_fake->enum_error;
}

DWORD WINAPI FakeQuery(HANDLE client, const GUID* guid, WLAN_INTF_OPCODE opcode, PVOID, PDWORD size,
                       PVOID* data, PWLAN_OPCODE_VALUE_TYPE) {
  if (!Known(client)) Mistake("query on unknown handle");
  if (opcode != wlan_intf_opcode_current_connection) Mistake("query opcode");
  int index = -1;
  for (size_t i = 0; i < g_fake->interfaces.size(); ++i) {
    if (IsEqualGUID(*guid, InterfaceGuid(static_cast<int>(i)))) index = static_cast<int>(i);
  }
  if (index < 0) {
    Mistake("query of unknown interface");
    return ERROR_NOT_FOUND;
  }
  {
    // The lock ends with this block because Allocate below takes the same mutex and would
    // otherwise deadlock.
    std::lock_guard lock(g_fake->mutex);
    g_fake->queried.push_back(index);
  }
  const FakeInterface& item = g_fake->interfaces[index];
  if (item.query_error != ERROR_SUCCESS) return item.query_error;
  // Filled with 'Z' around the SSID: reading past its 32 bytes shows.
  const DWORD bytes = item.short_answer ? 16 : sizeof(WLAN_CONNECTION_ATTRIBUTES);
  // Allocated at full size and filled in even for a short answer. A probe that ignored the
  // reported 16 bytes would then return the SSID, which the test notices, instead of reading past
  // the block.
  auto* connection =
      static_cast<PWLAN_CONNECTION_ATTRIBUTES>(Allocate(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
  connection->isState = wlan_interface_state_connected;
  DOT11_SSID& ssid = connection->wlanAssociationAttributes.dot11Ssid;
  // Copies no more than the field's 32 bytes, while the length set next may claim more, such as
  // 200.
  std::memcpy(ssid.ucSSID, item.ssid.data(), std::min(item.ssid.size(), sizeof ssid.ucSSID));
  ssid.uSSIDLength =
      item.length_field != 0 ? item.length_field : static_cast<ULONG>(item.ssid.size());
  *size = bytes;
  *data = connection;
  return ERROR_SUCCESS;
}

VOID WINAPI FakeFree(PVOID memory) {
  std::lock_guard lock(g_fake->mutex);
  // A pointer that is unknown or already freed is recorded and not deleted, so the test can report
  // it instead of corrupting the heap.
  if (g_fake->live_memory.erase(memory) == 0) {
    g_fake->mistakes.push_back("free of unknown memory");
    return;
  }
  ::operator delete(memory);
}

int64_t FakeNow() { return g_fake->now.load(); }

constexpr param::WifiSystemCalls kFakeCalls = {FakeOpen,  FakeClose, FakeEnum,
                                               FakeQuery, FakeFree,  FakeNow};

// Members are built before the constructor body, so the log file and the fake are ready when the
// call table is installed. The destructor body runs before they are destroyed, so the table is
// taken out while the fake still exists.
class FakeWifi : public testing::Test {
 protected:
  FakeWifi() {
    g_fake = &fake_;
    param::SetWifiSystemCalls(&kFakeCalls);
  }
  ~FakeWifi() override {
    param::SetWifiSystemCalls(nullptr);
    g_fake = nullptr;
  }

  // The probe's record is guarded by its own mutex, so the string is copied under that lock.
  std::string Ssid() {
    std::lock_guard lock(info_.mutex_);
    return info_.ssid_;
  }

  // Lines of this thread, without the thread id.
  static std::vector<std::string> Lines() {
    const std::string thread = std::to_string(GetCurrentThreadId()) + "|";
    std::vector<std::string> lines;
    for (const std::string& line : WifiLogLines()) {
      EXPECT_EQ(line.rfind(thread, 0), 0u) << line;
      lines.push_back(line.substr(line.find('|') + 1));
    }
    return lines;
  }

  // Nothing left open or allocated, and every call as the API wants it.
  void ExpectBalanced() {
    std::lock_guard lock(fake_.mutex);
    EXPECT_TRUE(fake_.open_handles.empty()) << "handles left open";
    EXPECT_TRUE(fake_.live_memory.empty()) << "memory not freed";
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(fake_.mistakes.empty()) << fake_.mistakes.front();
  }

  const CclogFile file_;
  FakeWlan fake_;
  param::WifiInfo info_;
};

// One state of the fake service and what a single refresh must make of it: the SSID, the log
// messages in order, and the indexes of the interfaces queried in order.
struct RefreshCase {
  const char* label;
  DWORD open_error;
  DWORD enum_error;
  bool list_with_enum_error;
  std::vector<FakeInterface> interfaces;
  std::string ssid;
  std::vector<std::string> lines;
  std::vector<int> queried;
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.label; }

class WifiRefresh : public FakeWifi, public testing::WithParamInterface<RefreshCase> {};

TEST_P(WifiRefresh, SsidLinesAndQueries) {
  const RefreshCase& c = GetParam();
  fake_.open_error = c.open_error;
  fake_.enum_error = c.enum_error;
  fake_.list_with_enum_error = c.list_with_enum_error;
  fake_.interfaces = c.interfaces;

  param::RefreshWifiInfo(info_);

  EXPECT_EQ(Ssid(), c.ssid);
  EXPECT_EQ(Lines(), c.lines);
  // info_ is new for each case, so this refresh is its first and must open the service once,
  // whether or not that succeeds.
  EXPECT_EQ(fake_.opens, 1);
  EXPECT_EQ(fake_.queried, c.queried);
  ExpectBalanced();
}

constexpr auto kConnected = wlan_interface_state_connected;
constexpr auto kDisconnected = wlan_interface_state_disconnected;
constexpr auto kAssociating = wlan_interface_state_associating;

// The error code 0x80342002 must appear as 2150899714; printed as a signed number it would be
// negative. A length of 200 is cut to 32, and a length of 4 turns "homenet" into "home". In
// "caf\xC3" the last byte begins a two-byte UTF-8 character whose second byte is missing, so it
// becomes U+FFFD, the bytes EF BF BD. The short reply is queried but leaves the SSID empty,
// without a log line.
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiRefresh,
    testing::Values(
        RefreshCase{"service_stopped",
                    ERROR_SERVICE_NOT_ACTIVE,
                    0,
                    false,
                    {},
                    "",
                    {"WlanOpenHandle failed with error: 1062"},
                    {}},
        RefreshCase{"error_code_unsigned",
                    0x80342002u,
                    0,
                    false,
                    {},
                    "",
                    {"WlanOpenHandle failed with error: 2150899714"},
                    {}},
        RefreshCase{"enum_fails_list_freed",
                    0,
                    ERROR_ACCESS_DENIED,
                    true,
                    {{kConnected, "home"}},
                    "",
                    {"WlanEnumInterfaces failed with error: 5"},
                    {}},
        RefreshCase{"enum_fails_without_list",
                    0,
                    ERROR_NOT_ENOUGH_MEMORY,
                    false,
                    {},
                    "",
                    {"WlanEnumInterfaces failed with error: 8"},
                    {}},
        RefreshCase{"no_interfaces", 0, 0, false, {}, "", {}, {}},
        RefreshCase{"one_connected", 0, 0, false, {{kConnected, "home"}}, "home", {}, {0}},
        RefreshCase{"only_connected_ones_asked",
                    0,
                    0,
                    false,
                    {{kDisconnected, "a"}, {kConnected, "b"}, {kAssociating, "c"}},
                    "b",
                    {},
                    {1}},
        RefreshCase{"last_connected_wins",
                    0,
                    0,
                    false,
                    {{kConnected, "first"}, {kConnected, "second"}},
                    "second",
                    {},
                    {0, 1}},
        RefreshCase{"query_error_then_next",
                    0,
                    0,
                    false,
                    {{kConnected, "x", 0, ERROR_INVALID_STATE}, {kConnected, "office"}},
                    "office",
                    {"WlanQueryInterface failed with error: 5023"},
                    {0, 1}},
        RefreshCase{"query_error_keeps_earlier",
                    0,
                    0,
                    false,
                    {{kConnected, "office"}, {kConnected, "x", 0, ERROR_NOT_SUPPORTED}},
                    "office",
                    {"WlanQueryInterface failed with error: 50"},
                    {0, 1}},
        RefreshCase{"length_field_capped_at_32",
                    0,
                    0,
                    false,
                    {{kConnected, std::string(32, 'A'), 200}},
                    std::string(32, 'A'),
                    {},
                    {0}},
        RefreshCase{
            "length_field_shorter", 0, 0, false, {{kConnected, "homenet", 4}}, "home", {}, {0}},
        RefreshCase{"invalid_utf8_replaced",
                    0,
                    0,
                    false,
                    {{kConnected, "caf\xC3"}},
                    "caf\xEF\xBF\xBD",
                    {},
                    {0}},
        RefreshCase{"utf8_kept",
                    0,
                    0,
                    false,
                    {{kConnected, "Caf\xC3\xA9 \xE7\x81\xAB"}},
                    "Caf\xC3\xA9 \xE7\x81\xAB",
                    {},
                    {0}},
        RefreshCase{
            "short_reply_ignored", 0, 0, false, {{kConnected, "home", 0, 0, true}}, "", {}, {0}}));

TEST_F(FakeWifi, AtMostOneQueryAnHour) {
  fake_.interfaces = {{kConnected, "home"}};
  param::RefreshWifiInfo(info_);
  EXPECT_EQ(Ssid(), "home");

  fake_.interfaces = {{kConnected, "office"}};
  // Exactly 3600 seconds after the last attempt is still too early; one second more allows the
  // next query.
  fake_.now += 3600;
  param::RefreshWifiInfo(info_);
  EXPECT_EQ(fake_.opens, 1);
  EXPECT_EQ(Ssid(), "home");

  fake_.now += 1;
  param::RefreshWifiInfo(info_);
  EXPECT_EQ(fake_.opens, 2);
  EXPECT_EQ(Ssid(), "office");
  ExpectBalanced();
}

// The hour counts from the attempt: a failed one is not repeated sooner,
// and the SSID found before stays.
TEST_F(FakeWifi, FailedAttemptAlsoWaitsAnHour) {
  fake_.interfaces = {{kConnected, "home"}};
  param::RefreshWifiInfo(info_);

  fake_.open_error = ERROR_SERVICE_NOT_ACTIVE;
  fake_.now += 3601;
  param::RefreshWifiInfo(info_);
  // This is 7201 seconds after the last success but only 3600 after the failed attempt, so no
  // third open may happen. The single log line below confirms it.
  fake_.now += 3600;
  param::RefreshWifiInfo(info_);
  EXPECT_EQ(fake_.opens, 2);
  EXPECT_EQ(Lines(), std::vector<std::string>{"WlanOpenHandle failed with error: 1062"});
  EXPECT_EQ(Ssid(), "home");

  // Gone from the network: the last SSID is still reported.
  fake_.open_error = ERROR_SUCCESS;
  fake_.interfaces = {{kDisconnected, "home"}};
  // Brings the time since the failed attempt to 3601 seconds, so the service is asked again.
  fake_.now += 1;
  param::RefreshWifiInfo(info_);
  EXPECT_EQ(fake_.opens, 3);
  EXPECT_EQ(Ssid(), "home");
  ExpectBalanced();
}

// The fake clock does not move, so once one thread has refreshed the record the others have no
// reason to query. Each thread reads the SSID right after its own call, which shows that nobody
// returns before the shared query has filled it in.
TEST_F(FakeWifi, ConcurrentCallersShareOneQuery) {
  fake_.interfaces = {{kConnected, "home"}};
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<std::string> seen(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      param::RefreshWifiInfo(info_);
      // Other threads may still be inside RefreshWifiInfo with the same record, so it is read
      // under its lock. Each thread writes its own element of `seen`.
      std::lock_guard lock(info_.mutex_);
      seen[i] = info_.ssid_;
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(fake_.opens, 1);
  for (const std::string& ssid : seen) EXPECT_EQ(ssid, "home");
  ExpectBalanced();
}

// GetWifiSsid takes no record and uses the one kept for the process, not info_. The clock stands
// still between the two calls, so the second returns "home" although the network has changed.
TEST_F(FakeWifi, GetWifiSsidRefreshesTheProcessRecord) {
  fake_.interfaces = {{kConnected, "home"}};
  EXPECT_EQ(param::GetWifiSsid(), "home");
  fake_.interfaces = {{kConnected, "office"}};
  EXPECT_EQ(param::GetWifiSsid(), "home");
  EXPECT_EQ(fake_.opens, 1);
  ExpectBalanced();
}

}  // namespace
