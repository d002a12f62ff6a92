// The crash agent stand-in in this process, through the program's own
// declaration of the agent: the record checks, the slot order and the
// argument checks. (Crashes are tested in processes of their own.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/win/module_export.h"
#include "telemetry/yarrik_agent.h"
#include "test_support/bin_dir.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "winutil/unique_handle.h"

namespace {

// Member order is the set-up order: the folder, then the variable naming the journal in it, then
// the library, which so finds the variable set when it loads. Destruction runs backwards, so the
// library goes before the variable and the folder.
class AgentTest : public testing::Test {
 protected:
  AgentTest()
      : folder_(L"agent"),
        journal_(L"PIVORA_SHELL_ADDON_JOURNAL", folder_.File(L"journal.jsonl")),
        library_(LoadLibraryW(test_support::BinPath(L"shell_addon.dll").c_str())) {}

  YarrikAgent* Agent() {
    const auto create = win::GetExport<CreateYarrikAgentFn>(library_.get(), "CreateYarrikAgent");
    return create != nullptr ? create() : nullptr;
  }
  std::vector<nlohmann::json> Journal() const {
    return test_support::ReadJsonLines(folder_.File(L"journal.jsonl"));
  }
  // Picks the journal lines of one call, in the order they were written. A line without a "call"
  // key is passed over, since value() falls back to an empty text.
  std::vector<nlohmann::json> Calls(const std::string& name) const {
    std::vector<nlohmann::json> calls;
    for (const auto& line : Journal()) {
      if (line.value("call", "") == name) calls.push_back(line);
    }
    return calls;
  }

 private:
  test_support::TempDir folder_;
  test_support::ScopedEnv journal_;
  winutil::UniqueModule library_;
};

// A record that the agent accepts.
YarrikAgentInitInfo GoodRecord() {
  // Fills in the size and all twelve text pointers, so a test can spoil one field and know that a
  // refusal comes from it.
  YarrikAgentInitInfo record{};
  record.size_ = sizeof(record);
  for (const wchar_t** text :
       {&record.handler_path_, &record.dump_directory_, &record.dump_directory_copy_,
        &record.app_id_, &record.app_key_, &record.main_version_, &record.package_id_,
        &record.app_name_, &record.app_name_copy_, &record.build_version_, &record.device_id_,
        &record.pipe_name_}) {
    *text = L"text";
  }
  return record;
}

// A text that runs into a page that cannot be read, without a terminator.
class UnterminatedText {
 public:
  // Takes two pages and bars access to the second. The last 8 characters before the border are x,
  // so with pages of 4096 bytes the text starts at 4080 and a search for its end faults at 4096.
  UnterminatedText() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, page_ * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
    auto* end = reinterpret_cast<wchar_t*>(base_ + page_);
    for (wchar_t* at = end - 8; at < end; ++at) *at = L'x';
  }
  // MEM_RELEASE requires a size of 0 and frees both pages at once.
  ~UnterminatedText() { VirtualFree(base_, 0, MEM_RELEASE); }
  const wchar_t* Text() const { return reinterpret_cast<const wchar_t*>(base_ + page_) - 8; }
  const wchar_t* Unreadable() const { return reinterpret_cast<const wchar_t*>(base_ + page_); }

 private:
  size_t page_ = 0;
  char* base_ = nullptr;
};

TEST_F(AgentTest, AcceptsOnlyARecordOf128BytesWithReadableTexts) {
  YarrikAgent* agent = Agent();
  ASSERT_NE(agent, nullptr);
  // Must outlive the records below, which only point into its pages.
  const UnterminatedText unterminated;
  YarrikAgentInitInfo wrong_size = GoodRecord();
  wrong_size.size_ = 120;
  YarrikAgentInitInfo null_text = GoodRecord();
  null_text.app_key_ = nullptr;
  YarrikAgentInitInfo unreadable = GoodRecord();
  unreadable.device_id_ = unterminated.Unreadable();
  YarrikAgentInitInfo no_terminator = GoodRecord();
  no_terminator.pipe_name_ = unterminated.Text();
  const YarrikAgentInitInfo good = GoodRecord();

  // The results tell the causes apart: 1 for no record, 3 for a wrong size, 4 for a bad text. The
  // good record comes last, to show that five refusals do not spoil the agent for a valid call.
  EXPECT_EQ(agent->Init(nullptr), 1);
  EXPECT_EQ(agent->Init(&wrong_size), 3);
  EXPECT_EQ(agent->Init(&null_text), 4);
  EXPECT_EQ(agent->Init(&unreadable), 4);
  EXPECT_EQ(agent->Init(&no_terminator), 4);
  EXPECT_EQ(agent->Init(&good), 0);

  const auto inits = Calls("Init");
  ASSERT_EQ(inits.size(), 6u);
  // bad_field is the byte offset of the refused pointer. With 8-byte pointers these are 40 for
  // app_key_, 88 for device_id_ and 96 for pipe_name_.
  EXPECT_EQ(inits[2].at("bad_field"), 40);
  EXPECT_EQ(inits[3].at("bad_field"), 88);
  EXPECT_EQ(inits[4].at("bad_field"), 96);
  // The crash service's key is journalled only as a digest.
  EXPECT_FALSE(inits[5].at("record").contains("app_key"));
  EXPECT_EQ(inits[5].at("record").at("app_key_length"), 4);
}

TEST_F(AgentTest, TheSlotsTheProgramNeverCallsKeepTheirPlaces) {
  YarrikAgent* agent = Agent();
  ASSERT_NE(agent, nullptr);
  agent->Reserved1();
  agent->Reserved2();
  agent->Reserved4();
  agent->Reserved5();
  agent->Reserved7();
  agent->Reserved9();
  agent->Reserved12();
  agent->Reserved13();
  std::vector<int> slots;
  // The journal names the slot that each call really reached. A method added, removed or moved in
  // the declaration would shift these numbers against the names called above.
  for (const auto& line : Calls("Unused")) slots.push_back(line.at("slot"));
  EXPECT_EQ(slots, (std::vector<int>{1, 2, 4, 5, 7, 9, 12, 13}));
}

TEST_F(AgentTest, TextLengthsMustBeThoseOfTheTexts) {
  YarrikAgent* agent = Agent();
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->SetPipeKeyValue(L"\\\\.\\pipe\\p", L"key", 3, L"value", 5), 0);
  // "key" has 3 characters, so a length of 4 is refused. A null value is refused even with the
  // matching length 0.
  EXPECT_EQ(agent->SetPipeKeyValue(L"\\\\.\\pipe\\p", L"key", 4, L"value", 5), 87);
  EXPECT_EQ(agent->SetPipeKeyValue(L"\\\\.\\pipe\\p", L"key", 3, nullptr, 0), 87);
  EXPECT_EQ(agent->RegisterProcess(1, L"name", 4, L"C:/dir/", 7), 0);
  // "C:/dir/" has 7 characters; one less is refused too, so a length may not cut a text short.
  EXPECT_EQ(agent->RegisterProcess(1, L"name", 4, L"C:/dir/", 6), 87);
  EXPECT_EQ(agent->SetKeyValue("ui_language", nullptr), 87);
}

}  // namespace
