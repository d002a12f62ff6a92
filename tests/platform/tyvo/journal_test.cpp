/*
 * Checks the journal, in which the library records each call as one JSON line with a sequence
 * number, the thread, the decoded arguments and the result. Handles appear under names such as
 * conf#1, numbered by kind in order of creation. The tests make a known series of calls and then
 * read the lines back, either all of them or those of one export.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tyvo_fixture.h"

namespace {

using nlohmann::json;
using test_support::kVmGuid;
using test_support::kVmIdText;
using tyvo_test::MakeDisk;
using tyvo_test::MakeShare;
using tyvo_test::TyvoTest;

using TyvoJournal = TyvoTest;

TEST_F(TyvoJournal, RecordsEveryCallWithDecodedArgumentsAndResult) {
  TyvoConfHandle conf = nullptr;
  TyvoVmHandle vm = nullptr;
  // This helper makes conf#1 and vm#1; the arguments it passes are checked further down, next to
  // those of the calls made here.
  ASSERT_EQ(tyvo_test::BuildRunnableVm(api_, &conf, &vm), 0);
  TyvoConfHandle second = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&second), 0);
  // One character beyond ASCII and one that takes a surrogate pair in UTF-16, to check the
  // conversion to UTF-8.
  TyvoHcsVmDisk non_ascii = MakeDisk(L"D:\\B\u00fccher\\\U0001F600.vhdx", 0, 1);
  ASSERT_EQ(api_.TyvoAddHcsVmDisk(second, &non_ascii), 0);
  TyvoHcsVmDisk unterminated = MakeDisk(L"", 0, 0);
  std::fill(std::begin(unterminated.path), std::end(unterminated.path), L'x');
  ASSERT_EQ(api_.TyvoAddHcsVmDisk(second, &unterminated), kTyvoErrorInvalidParameter);
  ASSERT_EQ(api_.TyvoAddPciDevice(second, kTyvoWormholeGfxstreamDevice), 0);
  ASSERT_EQ(api_.TyvoAddPciDevice(second, static_cast<TyvoPciDeviceKind>(7)),
            kTyvoErrorInvalidParameter);

  auto lines = sandbox_.Sim().Journal();
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Numbers start at 1 and have no gaps, and refused calls get a line too.
    EXPECT_EQ(lines[i]["seq"], i + 1) << "one line per call, in order";
  }
  EXPECT_EQ(lines.front()["call"], "TyvoNewHcsVmConf");
  EXPECT_EQ(lines.front()["out"]["conf"], "conf#1");
  EXPECT_EQ(lines.front()["result"], 0);

  auto guid = sandbox_.Sim().Calls("TyvoSetHcsVmGuid");
  ASSERT_EQ(guid.size(), 1u);
  EXPECT_EQ(guid[0]["args"], json({{"conf", "conf#1"}, {"vm_id", kVmIdText}}));

  auto disks = sandbox_.Sim().Calls("TyvoAddHcsVmDisk");
  // Three disks come from the helper and two from this test, so indexes 3 and 4 belong to conf#2.
  ASSERT_EQ(disks.size(), 5u);
  EXPECT_EQ(disks[0]["args"]["disk"],
            json({{"path", "C:\\vm\\caas.vhdx"}, {"read_only", 1}, {"use_host_io_cache", 0}}));
  EXPECT_EQ(disks[1]["args"]["disk"],
            json({{"path", "C:\\vm\\data.vhdx"}, {"read_only", 0}, {"use_host_io_cache", 1}}));
  EXPECT_EQ(disks[3]["args"]["conf"], "conf#2");
  // The expected text is split after \xBC because a hex escape takes every hex digit that follows,
  // and the c of the next letters is one.
  EXPECT_EQ(disks[3]["args"]["disk"]["path"],
            "D:\\B\xC3\xBC"
            "cher\\\xF0\x9F\x98\x80.vhdx");
  // A path without a NUL is logged as an object with all 260 units of the field, so it cannot be
  // taken for an ordinary path and nothing past the field is read.
  EXPECT_EQ(disks[4]["args"]["disk"]["path"], json({{"unterminated", std::string(260, 'x')}}));
  EXPECT_EQ(disks[4]["result"], kTyvoErrorInvalidParameter);

  auto share = sandbox_.Sim().Calls("TyvoAddHcsVmShareFolder");
  ASSERT_EQ(share.size(), 1u);
  EXPECT_EQ(share[0]["args"]["folder"],
            json({{"name", "shared"}, {"path", "C:\\Users\\me\\Shared"}, {"port", 5000}}));

  std::vector<json> kinds;
  for (const auto& line : sandbox_.Sim().Calls("TyvoAddPciDevice")) {
    kinds.push_back(line["args"]["kind"]);
  }
  // Known kinds are logged by name. 7 has no name, so the bare number appears.
  EXPECT_EQ(kinds, (std::vector<json>{"kTyvoWormholeDevice", "kTyvoGoldfishFenceSyncDevice",
                                      "kTyvoWormholeGfxstreamDevice", 7}));

  auto flags = sandbox_.Sim().Calls("TyvoSetHcsTerminateOnLastHandleClosed");
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0]["args"]["enable"], true);
  auto memory = sandbox_.Sim().Calls("TyvoSetHcsVmMemorySize");
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0]["args"]["size_mb"], 4096);
  auto com = sandbox_.Sim().Calls("TyvoAddHcsVmComPort");
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0]["args"]["name"], "\\\\.\\pipe\\vm_uart");
  auto made = sandbox_.Sim().Calls("TyvoNewHcsVm");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["out"]["vm"], "vm#1");
}

TEST_F(TyvoJournal, HandlesOfEveryKindReadAsStableIds) {
  TyvoConfHandle conf = nullptr;
  TyvoDmesgHandle dmesg = nullptr;
  TyvoForwarderHandle forwarder = nullptr;
  ASSERT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg), 0);
  ASSERT_EQ(api_.TyvoNewLdtForwarder(&forwarder), 0);
  // The frees from here on try a live handle, the same one again, a handle of another kind, a
  // made-up value and null. Only the first succeeds.
  ASSERT_EQ(api_.TyvoFreeHcsVmConf(conf), 0);
  EXPECT_EQ(api_.TyvoFreeHcsVmConf(conf), kTyvoErrorInvalidHandle);
  EXPECT_EQ(api_.TyvoFreeHcsVmConf(reinterpret_cast<TyvoConfHandle>(dmesg)),
            kTyvoErrorInvalidHandle);
  EXPECT_EQ(api_.TyvoFreeHcsVmConf(reinterpret_cast<TyvoConfHandle>(uintptr_t{0xBEEF})),
            kTyvoErrorInvalidHandle);
  EXPECT_EQ(api_.TyvoFreeHcsVmConf(nullptr), kTyvoErrorInvalidHandle);

  std::vector<json> freed;
  for (const auto& line : sandbox_.Sim().Calls("TyvoFreeHcsVmConf")) {
    freed.push_back(line["args"]["conf"]);
  }
  // A freed handle keeps its name and a handle of the wrong kind shows its own, so a misuse can be
  // traced. A value the library never gave out is shown in hex, and null as JSON null.
  EXPECT_EQ(freed, (std::vector<json>{"conf#1", "conf#1", "dmesg#1", "0xBEEF", nullptr}));
  EXPECT_EQ(sandbox_.Sim().Calls("TyvoNewLdtForwarder").at(0)["out"]["forwarder"], "fwd#1");
}

TEST_F(TyvoJournal, LinesFromManyThreadsStayWholeAndNumbered) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 40;
  std::vector<std::thread> threads;
  // All run at once, so that no thread id is reused. Not std::latch: this
  // runtime's atomic wait can miss its wake-up.
  std::mutex mutex;
  std::condition_variable all_running;  // waits on mutex
  int running = 0;                      // guarded by mutex
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      {
        // The last thread to arrive wakes the others and passes at once, since its condition
        // already holds. The condition also sends a thread back to waiting if it wakes too early.
        std::unique_lock lock(mutex);
        if (++running == kThreads) all_running.notify_all();
        all_running.wait(lock, [&] { return running == kThreads; });
      }
      TyvoConfHandle conf = nullptr;
      api_.TyvoNewHcsVmConf(&conf);
      for (int i = 0; i < kCallsPerThread; ++i) {
        // Adds 1 because a count of 0 would be refused; the values run from 1 to 40.
        api_.TyvoSetHcsVmProcessorCount(conf, static_cast<uint32_t>(i + 1));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  auto lines = sandbox_.Sim().Journal();  // every line parses as JSON
  // Each thread makes one configuration and 40 settings, so 8 threads give 8 * 41 = 328 lines.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * (kCallsPerThread + 1)));
  std::set<uint64_t> seqs;
  std::set<uint64_t> tids;
  for (const auto& line : lines) {
    seqs.insert(line["seq"].get<uint64_t>());
    tids.insert(line["tid"].get<uint64_t>());
  }
  // A set drops duplicates, so equal sizes mean that no number was given out twice.
  EXPECT_EQ(seqs.size(), lines.size());
  // The set is sorted, so this is the highest number. As numbering starts at 1 and all numbers
  // differ, a highest one equal to the line count leaves no gaps.
  EXPECT_EQ(*seqs.rbegin(), lines.size());
  // Holds only because all threads were alive together; Windows may give the id of an ended thread
  // to a new one.
  EXPECT_EQ(tids.size(), static_cast<size_t>(kThreads));
}

}  // namespace
