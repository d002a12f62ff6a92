// The graphics detector of this process over a registry root and data root of
// its own. ctest runs each case in a fresh process; the cases reload what
// they look at, so that they also pass one after another in one process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/gpu_preference.h"
#include "graphics/graphic_info_detector.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"

namespace graphics {
namespace {

using std::chrono::milliseconds;

// The detector is one object for the whole process, so its state outlives a case, while the
// registry key, the folder and the two variables are new for each. Members are destroyed in
// reverse order of declaration, so env_ goes before the key and the folder its variables name.
class GraphicInfoDetectorTest : public testing::Test {
 protected:
  // detector_ is bound before the body sets the variables, so a case must call the load methods
  // itself to see values under its own roots.
  GraphicInfoDetectorTest() : registry_(L"graphic-info"), data_(L"graphic-info") {
    env_.Set(L"PIVORA_REG_ROOT", registry_.Path());
    env_.Set(L"PIVORA_DATA_ROOT", data_.Path());
  }

  // The path names no hive, so the same string serves HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
  // The flag picks between the two subkeys, which hold separate sets of values.
  std::wstring Key(bool dxdiag_side) const {
    return registry_.Path() + L"\\OskvarEnv\\GraphicInfo\\" +
           (dxdiag_side ? L"dxdiag.exe" : L"PivoraAssistant.exe");
  }
  // The size is in bytes and includes the terminating null: L"user" takes (4 + 1) * 2 = 10.
  // RegSetKeyValueW creates the subkey when it is absent, so no case has to. A failed ASSERT
  // returns from this helper only; the test itself goes on.
  void SetText(HKEY hive, bool dxdiag_side, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetKeyValueW(hive, Key(dxdiag_side).c_str(), name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void SetNumber(HKEY hive, bool dxdiag_side, const wchar_t* name, uint64_t value) {
    ASSERT_EQ(
        RegSetKeyValueW(hive, Key(dxdiag_side).c_str(), name, REG_QWORD, &value, sizeof(value)),
        ERROR_SUCCESS);
  }
  // Gives nullopt when the value is absent, is not REG_SZ or does not fit the 256 characters with
  // its null. A value that exists but is empty comes back as L"", which lets a case tell "written
  // empty" from "not written".
  std::optional<std::wstring> Text(HKEY hive, bool dxdiag_side, const wchar_t* name) const {
    wchar_t data[256] = {};
    DWORD bytes = sizeof(data);
    if (RegGetValueW(hive, Key(dxdiag_side).c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return data;
  }
  // The type filter rejects a value that is not REG_QWORD, so a number written with another type
  // reads as nullopt, while a stored 0 comes back as 0.
  std::optional<uint64_t> Number(HKEY hive, bool dxdiag_side, const wchar_t* name) const {
    uint64_t data = 0;
    DWORD bytes = sizeof(data);
    if (RegGetValueW(hive, Key(dxdiag_side).c_str(), name, RRF_RT_REG_QWORD, nullptr, &data,
                     &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return data;
  }

  GraphicInfoDetector& detector_ = GraphicInfoDetector::Instance();
  test_support::ScopedRegKey registry_;
  test_support::TempDir data_;
  test_support::ScopedEnv env_;
};

// Loading over empty keys must also wipe what an earlier case left in the shared object, which is
// why the whole snapshot is compared and not single fields. With no stored count the answer is
// still one card, not zero.
TEST_F(GraphicInfoDetectorTest, EmptyCacheGivesEmptyFactsOneCardAndUnknownVendor) {
  EXPECT_FALSE(detector_.LoadOpenglInfo());
  detector_.LoadDXDiagInfo();
  const GraphicFacts facts = detector_.Snapshot();
  GraphicFacts expected;
  expected.ready = facts.ready;  // FetchOpenglInfo's business, not the cache's
  expected.graphics_vendor = "UNKNOWN";
  expected.graphic_card_count = 1;
  EXPECT_EQ(facts, expected);
  EXPECT_EQ(detector_.GraphicCardCount(), 1);
  EXPECT_EQ(detector_.GraphicsVendor(), "UNKNOWN");
}

// HKEY_CURRENT_USER's value unless it is the empty text or 0, then
// HKEY_LOCAL_MACHINE's; an absent value reads as "" or 0.
TEST_F(GraphicInfoDetectorTest, ReadsFallThroughToTheMachineOnEmptyTextOrZero) {
  // An optional without a value means that nothing is written to that hive; L"" and 0 are written
  // as real values. The last two members are what the reads must return.
  struct Case {
    const wchar_t* name;
    std::optional<std::wstring> user_text;
    std::optional<std::wstring> machine_text;
    std::optional<uint64_t> user_number;
    std::optional<uint64_t> machine_number;
    std::string text;
    uint64_t number;
  };
  const Case cases[] = {
      {L"MachineOnly", std::nullopt, L"machine", std::nullopt, 5, "machine", 5},
      {L"UserEmpty", L"", L"machine", 0, 5, "machine", 5},
      {L"UserWins", L"user", L"machine", 7, 5, "user", 7},
      {L"UserOnly", L"user", std::nullopt, 7, std::nullopt, "user", 7},
      {L"BothEmpty", L"", L"", 0, 0, "", 0},
      {L"Neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    // Text and number get names of their own because a registry value has a single type:
    // "UserWinsText" and "UserWinsNumber" can then stand side by side in one subkey.
    const std::wstring text_name = std::wstring(c.name) + L"Text";
    const std::wstring number_name = std::wstring(c.name) + L"Number";
    // Writes each hive's share of the case. For "UserEmpty" the user hive gets "" and 0 and the
    // machine hive gets "machine" and 5, so both reads pass over the user's values and return the
    // machine's.
    for (const auto& [hive, text, number] :
         {std::tuple(HKEY_CURRENT_USER, c.user_text, c.user_number),
          std::tuple(HKEY_LOCAL_MACHINE, c.machine_text, c.machine_number)}) {
      if (text) SetText(hive, true, text_name.c_str(), *text);
      if (number) SetNumber(hive, true, number_name.c_str(), *number);
    }
    EXPECT_EQ(GraphicInfoDetector::ReadRegString(text_name, true), c.text) << c.name;
    EXPECT_EQ(GraphicInfoDetector::ReadRegU64(number_name, true), c.number) << c.name;
    // The other subkey holds nothing of it.
    EXPECT_EQ(GraphicInfoDetector::ReadRegString(text_name, false), "") << c.name;
  }
}

// Empty text and 0 in the user hive stand in front of the machine's version and minor version here
// and must not hide them. The vendor text "ATI Technologies Inc." is reported as "AMD".
TEST_F(GraphicInfoDetectorTest, LoadsFactsThatOnlyTheMachineHolds) {
  SetText(HKEY_LOCAL_MACHINE, false, L"OpenglVendor", L"ATI Technologies Inc.");
  SetText(HKEY_LOCAL_MACHINE, false, L"OpenglRenderer", L"Radeon RX 580");
  SetText(HKEY_LOCAL_MACHINE, false, L"OpenglVersion", L"4.6.0");
  SetText(HKEY_CURRENT_USER, false, L"OpenglVersion", L"");
  SetNumber(HKEY_LOCAL_MACHINE, false, L"OpenglMajorVersion", 4);
  SetNumber(HKEY_CURRENT_USER, false, L"OpenglMinorVersion", 0);
  // Bit 32 lies just above the part that is kept: 4294967302 is written and 6 is read back.
  SetNumber(HKEY_LOCAL_MACHINE, false, L"OpenglMinorVersion", (uint64_t{1} << 32) | 6);
  SetNumber(HKEY_LOCAL_MACHINE, true, L"GraphicCardCount", 2);
  SetNumber(HKEY_LOCAL_MACHINE, true, L"DedicatedGpuMemoryBytes", uint64_t{8} << 30);
  SetText(HKEY_LOCAL_MACHINE, true, L"SecondGCRenderer", L"Intel(R) UHD Graphics 630");

  EXPECT_TRUE(detector_.LoadOpenglInfo());
  detector_.LoadDXDiagInfo();
  const GraphicFacts facts = detector_.Snapshot();
  EXPECT_TRUE(facts.opengl_info_valid);
  EXPECT_EQ(facts.opengl_version, "4.6.0");
  EXPECT_EQ(facts.opengl_minor_version, 6u);  // the low 32 bits
  EXPECT_EQ(facts.graphics_vendor, "AMD");
  EXPECT_EQ(detector_.GraphicCardCount(), 2);
  EXPECT_EQ(detector_.DedicatedGpuMemoryBytes(), uint64_t{8} << 30);
  EXPECT_EQ(detector_.SecondGcRenderer(), "Intel(R) UHD Graphics 630");
}

// The count follows a stricter rule than the other values: its presence is looked up in
// HKEY_LOCAL_MACHINE alone, so the 2 in the user hive does not make it known.
TEST_F(GraphicInfoDetectorTest, WritesGoToBothHivesAndTheCardCountIsReadFromTheMachineOnly) {
  GraphicInfoDetector::WriteRegString(L"OpenglDriverVersion", "31.0.15.3623", true);
  GraphicInfoDetector::WriteRegU64(L"DedicatedGpuMemoryBytes", 1234, true);
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ(Text(hive, true, L"OpenglDriverVersion"), L"31.0.15.3623");
    EXPECT_EQ(Number(hive, true, L"DedicatedGpuMemoryBytes"), 1234u);
  }
  EXPECT_EQ(Text(HKEY_CURRENT_USER, false, L"OpenglDriverVersion"), std::nullopt);

  EXPECT_FALSE(detector_.HasGraphicCardCount());
  SetNumber(HKEY_CURRENT_USER, true, L"GraphicCardCount", 2);
  EXPECT_FALSE(detector_.HasGraphicCardCount());
  // A stored 0 is enough, because presence decides and not the value; ReadRegU64 would treat the
  // same 0 as nothing found.
  SetNumber(HKEY_LOCAL_MACHINE, true, L"GraphicCardCount", 0);
  EXPECT_TRUE(detector_.HasGraphicCardCount());
}

// The names keep their leading space, as the report parser delivers them. The NVIDIA entry comes
// second and has no date, so the cases cover picking a card by vendor rather than by position, and
// an empty field that must not be saved.
const std::vector<GraphicDriverInfoFromDXDiag> kTwoDevices = {
    {" Intel(R) UHD Graphics 630", " Intel Corporation", "31.0.101.2111", "1/5/2023"},
    {" NVIDIA GeForce GTX 1650", " NVIDIA", "31.0.15.3623", ""},
};

// Devices before the OpenGL vendor is known are only kept.
TEST_F(GraphicInfoDetectorTest, DXDiagDevicesWithoutAnOpenglVendorChangeNothing) {
  // Reads the vendor from an empty key first, so one left over from an earlier case cannot take
  // part. The case after this one passes the same list first, so it makes no difference there
  // which of the two calls supplied the devices.
  detector_.LoadOpenglInfo();
  detector_.UpdateDriverInfosFromDXDiag(kTwoDevices);
  EXPECT_EQ(detector_.GraphicCardCount(), 1);
  EXPECT_EQ(detector_.OpenglDriverVersion(), "");
  EXPECT_EQ(Number(HKEY_CURRENT_USER, true, L"GraphicCardCount"), std::nullopt);
}

// The OpenGL vendor "NVIDIA Corporation" selects the second device as the card in use, and the
// Intel device becomes the second card with its text unchanged, leading spaces included.
TEST_F(GraphicInfoDetectorTest, DXDiagDevicesGiveTheDriverAndTheSecondCardAndAreSaved) {
  SetText(HKEY_CURRENT_USER, false, L"OpenglVendor", L"NVIDIA Corporation");
  detector_.LoadOpenglInfo();
  detector_.LoadDXDiagInfo();
  // Stored ahead of the update, whose save then writes the 4096 to both hives along with the
  // driver facts.
  detector_.StoreDedicatedGpuMemoryBytes(4096);
  detector_.UpdateDriverInfosFromDXDiag(kTwoDevices);

  EXPECT_EQ(detector_.OpenglDriverVersion(), "31.0.15.3623");
  EXPECT_EQ(detector_.OpenglDriverPublishDate(), "");
  EXPECT_EQ(detector_.SecondGcRenderer(), " Intel(R) UHD Graphics 630");
  EXPECT_EQ(detector_.SecondGcVendor(), " Intel Corporation");
  EXPECT_EQ(detector_.SecondGcDriverVersion(), "31.0.101.2111");
  EXPECT_EQ(detector_.SecondGcDriverPublishDate(), "1/5/2023");
  EXPECT_EQ(detector_.GraphicCardCount(), 2);
  // A timeout of zero still returns true, since the second card is already known and nothing is
  // left to wait for.
  EXPECT_TRUE(detector_.WaitForSecondCard(milliseconds(0)));
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ(Text(hive, true, L"OpenglDriverVersion"), L"31.0.15.3623");
    EXPECT_EQ(Text(hive, true, L"OpenglDriverPublishDate"), std::nullopt);  // empty: not written
    EXPECT_EQ(Text(hive, true, L"SecondGCRenderer"), L" Intel(R) UHD Graphics 630");
    EXPECT_EQ(Number(hive, true, L"GraphicCardCount"), 2u);
    EXPECT_EQ(Number(hive, true, L"DedicatedGpuMemoryBytes"), 4096u);
  }

  // Only the first list of the process is used.
  detector_.UpdateDriverInfosFromDXDiag({kTwoDevices[1], kTwoDevices[1], kTwoDevices[1]});
  // The new list holds no Intel device, so using it could not leave this name in place.
  EXPECT_EQ(detector_.SecondGcRenderer(), " Intel(R) UHD Graphics 630");
}

// The delayed task sleeps in 1 s steps: it ends within one once told to, and
// dxdiag never runs.
TEST_F(GraphicInfoDetectorTest, DelayedTaskStopsWithinASecond) {
  // The stop comes 1.5 s in, halfway through the second sleep, so the task should end about 0.5 s
  // later. The limit of 1.5 s allows one full step and half a second for a busy machine.
  detector_.DelayGetSecondGraphicCardInfo();
  std::this_thread::sleep_for(milliseconds(1500));
  const auto started = std::chrono::steady_clock::now();
  detector_.StopDelayedWork();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500));
  EXPECT_FALSE(test_support::FileExists(data_.File(L"Temp\\graphics_tests_dxdiag.log")));
}

// The check waits for a slow assistant on one thread; every reader on the
// others still answers at once.
TEST_F(GraphicInfoDetectorTest, EveryReaderAnswersWhileTheCheckRuns) {
  // The assistant beside this executable is the build's.
  const std::wstring assistant = GraphicInfoDetector::GetAssistantPath();
  // The case ends here if the path leads elsewhere, before a different program could be started.
  ASSERT_EQ(assistant, test_support::BinPath(L"PivoraAssistant.exe"));
  env_.Set(L"PIVORA_ASSISTANT_OPENGL", L"{\"sleep_ms\": 3000}");
  env_.Set(L"PIVORA_ASSISTANT_RECORD", data_.File(L"assistant.jsonl"));

  // FetchOpenglInfo blocks its caller until the assistant is done, so it gets a thread of its own.
  // The assistant sleeps until at least 3 s after its start, and the readers run from about 0.3 s
  // to 1.8 s.
  std::thread check([this] { detector_.FetchOpenglInfo(); });
  std::this_thread::sleep_for(milliseconds(300));
  std::atomic<long long> slowest_us{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      const auto until = std::chrono::steady_clock::now() + milliseconds(1500);
      while (std::chrono::steady_clock::now() < until) {
        const auto started = std::chrono::steady_clock::now();
        detector_.OpenglRenderer();
        detector_.GraphicsVendor();
        detector_.OpenglVersion();
        detector_.OpenglDriverVersion();
        detector_.OpenglDriverPublishDate();
        detector_.GraphicCardCount();
        detector_.DedicatedGpuMemoryBytes();
        // The one call in the round that stores instead of reading, so a writer is timed against
        // the running check as well.
        detector_.StoreDedicatedGpuMemoryBytes(0);
        detector_.SecondGcRenderer();
        detector_.SecondGcVendor();
        detector_.SecondGcDriverVersion();
        detector_.SecondGcDriverPublishDate();
        detector_.Snapshot();
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        // Keeps the largest time across the four threads. When the exchange fails, seen is
        // reloaded with the current value and the test runs again: with us at 80 and seen at 50, a
        // 90 stored meanwhile by another thread makes seen 90 and ends the loop.
        long long seen = slowest_us;
        while (us > seen && !slowest_us.compare_exchange_weak(seen, us)) {
        }
        // Readers that spin on the lock starve each other under Wine for
        // hundreds of milliseconds; the telemetry's getters are never called
        // back to back like that.
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
  }
  // All readers are joined first, so slowest_us is final and the next check falls while the
  // assistant still sleeps.
  for (std::thread& reader : readers) reader.join();
  // Still checking: the readers ran while the assistant did.
  EXPECT_FALSE(detector_.Snapshot().ready);
  // EXPECT and not ASSERT: leaving the function before check is joined would destroy a joinable
  // std::thread, which terminates the process.
  EXPECT_TRUE(detector_.WaitForReady(std::chrono::seconds(15)));
  check.join();
  DeleteGpuPreference(assistant);

  // A reader that waited for the check would take over a second (the readers
  // stop 1.2 s before the assistant does); a loaded machine may delay a
  // round by tens of milliseconds.
  EXPECT_LT(slowest_us, 500000);
  EXPECT_TRUE(detector_.Snapshot().ready);
  EXPECT_EQ(detector_.GraphicsVendor(), "NVIDIA");
  // One record line after many rounds of calls: none of the readers' calls led to another run of
  // the assistant.
  EXPECT_EQ(test_support::ReadJsonLines(data_.File(L"assistant.jsonl")).size(), 1u);
}

}  // namespace
}  // namespace graphics
