/*
 * Exercises the simulated NVAPI library through its one lookup export, as a real client would: the
 * fixture resolves each entry point by id, initialises the library and unloads it after the test.
 * Most tests follow the same path of session, load, profile, change and save, and then compare
 * returned statuses with the JSON database or the call journal that the simulator keeps in a
 * temporary folder. The library stays loaded for the whole process, so tests share its state and
 * rely on TearDown to reset it.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nvapi_sim/nvapi_abi.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/nvapi_sim.h"
#include "test_support/temp_dir.h"

namespace nvapi_sim {
namespace {

using nlohmann::json;

QueryInterfaceFn Query() {
  // Resolved once on first use and never freed, so the entry pointers the fixtures fetch stay
  // valid for the whole run. The cast goes through void* because compilers may warn about a direct
  // cast between unlike function types.
  static const QueryInterfaceFn query = [] {
    const HMODULE module =
        LoadLibraryW(test_support::BinPath(test_support::NvapiSim::kLibraryInBinDir).c_str());
    return reinterpret_cast<QueryInterfaceFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvapi_QueryInterface")));
  }();
  return query;
}

// Turns a readable name into its id through kInterfaces and asks the library for the address. Null
// means that the table lacks the name or that the library does not answer the id.
template <typename Fn>
Fn Entry(const char* name) {
  for (const Interface& entry : kInterfaces) {
    if (std::string(entry.name) == name) return reinterpret_cast<Fn>(Query()(entry.id));
  }
  return nullptr;
}

// Clears the whole field first, so nothing of a longer earlier text remains. The text must be
// shorter than the field to leave a terminating zero.
void SetText(Text& field, const std::wstring& text) {
  std::fill(std::begin(field), std::end(field), 0);
  std::copy(text.begin(), text.end(), field);
}

class NvapiTest : public testing::Test {
 protected:
  NvapiTest() : dir_(L"nvapi-sim"), sim_(dir_.Path()) {}

  void SetUp() override {
    ASSERT_NE(Query(), nullptr);
    ASSERT_EQ(initialize_(), kOk);
  }
  // Loops until an unload is refused, so it also copes with tests that unload or initialise the
  // library themselves.
  void TearDown() override {
    // Back to an uninitialised library for the next test in this process.
    while (unload_() == kOk) {
    }
  }

  // Uses EXPECT and not ASSERT because a googletest ASSERT returns without a value and so only
  // compiles in void functions. Sessions a test leaves open end with the unload in TearDown.
  SessionHandle LoadedSession() {
    SessionHandle session = nullptr;
    EXPECT_EQ(create_session_(&session), kOk);
    EXPECT_EQ(load_settings_(session), kOk);
    return session;
  }

  // With another expected status the same helper checks a refusal, as for an empty name or one in
  // use.
  ProfileHandle MakeProfile(SessionHandle session, const std::wstring& name,
                            Status expected = kOk) {
    ProfileRecord record{};
    record.version = kProfileRecordVersion;
    SetText(record.profile_name, name);
    ProfileHandle profile = nullptr;
    EXPECT_EQ(create_profile_(session, &record, &profile), expected);
    return profile;
  }

  Status AddApplication(SessionHandle session, ProfileHandle profile, const std::wstring& name) {
    ApplicationRecord record{};
    record.version = kApplicationRecordVersion;
    SetText(record.app_name, name);
    return create_application_(session, profile, &record);
  }

  // The zeroed record leaves setting_type and setting_location at 0. Other values there can be
  // refused, as the misuse test shows for type 1 and location 2.
  Status SetDword(SessionHandle session, ProfileHandle profile, uint32_t id, uint32_t value) {
    SettingRecord record{};
    record.version = kSettingRecordVersion;
    record.setting_id = id;
    record.current_value.u32 = value;
    return set_setting_(session, profile, &record);
  }

  Status Find(SessionHandle session, const std::wstring& name, ProfileHandle* found) {
    Text text{};
    SetText(text, name);
    return find_(session, text, found);
  }

  // The order of the members matters: sim_ needs the folder's path, and both exist before the
  // initialisers below first load the library and query it.
  test_support::TempDir dir_;
  test_support::NvapiSim sim_;
  InitializeFn initialize_ = Entry<InitializeFn>("NvAPI_Initialize");
  UnloadFn unload_ = Entry<UnloadFn>("NvAPI_Unload");
  CreateSessionFn create_session_ = Entry<CreateSessionFn>("NvAPI_DRS_CreateSession");
  DestroySessionFn destroy_session_ = Entry<DestroySessionFn>("NvAPI_DRS_DestroySession");
  LoadSettingsFn load_settings_ = Entry<LoadSettingsFn>("NvAPI_DRS_LoadSettings");
  SaveSettingsFn save_settings_ = Entry<SaveSettingsFn>("NvAPI_DRS_SaveSettings");
  CreateProfileFn create_profile_ = Entry<CreateProfileFn>("NvAPI_DRS_CreateProfile");
  CreateApplicationFn create_application_ =
      Entry<CreateApplicationFn>("NvAPI_DRS_CreateApplication");
  SetSettingFn set_setting_ = Entry<SetSettingFn>("NvAPI_DRS_SetSetting");
  FindProfileByNameFn find_ = Entry<FindProfileByNameFn>("NvAPI_DRS_FindProfileByName");
  RestoreProfileDefaultFn restore_ =
      Entry<RestoreProfileDefaultFn>("NvAPI_DRS_RestoreProfileDefault");
};

TEST_F(NvapiTest, AnswersItsElevenInterfaceIdsOnly) {
  // A set merges equal addresses, so a size of 11 proves that no two ids share an entry point.
  std::set<void*> entries;
  for (const Interface& entry : kInterfaces) entries.insert(Query()(entry.id));
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries.count(nullptr), 0u);
  EXPECT_EQ(Query()(0x12345678), nullptr);

  // The plan hides one entry by name: its id now answers null while another id still resolves. The
  // fixture fetched unload_ before this, so TearDown still has its address.
  sim_.SetFaults({{"NvAPI_Unload", {{"missing", true}}}});
  EXPECT_EQ(Query()(0xD22BDD7E), nullptr);
  EXPECT_NE(Query()(0x0150E828), nullptr);
}

TEST_F(NvapiTest, RefusesMisuseWithTheDriversStatuses) {
  SessionHandle session = nullptr;
  EXPECT_EQ(create_session_(nullptr), kInvalidArgument);
  ASSERT_EQ(create_session_(&session), kOk);
  // A value that no call handed out, to show that handles are looked up and not merely tested for
  // null.
  const auto unknown = reinterpret_cast<SessionHandle>(0xDEAD0);
  EXPECT_EQ(load_settings_(unknown), kInvalidHandle);
  EXPECT_EQ(destroy_session_(unknown), kInvalidHandle);

  // Nothing works on a session before its settings are loaded: a save would
  // wipe the database.
  ProfileHandle profile = nullptr;
  EXPECT_EQ(Find(session, L"Any", &profile), kInvalidCall);
  EXPECT_EQ(save_settings_(session), kInvalidCall);
  ASSERT_EQ(load_settings_(session), kOk);

  ProfileRecord profile_record{};
  SetText(profile_record.profile_name, L"Mine");
  profile_record.version = 0x11000;
  EXPECT_EQ(create_profile_(session, &profile_record, &profile), kIncompatibleStructVersion);
  profile_record.version = kProfileRecordVersion;
  EXPECT_EQ(create_profile_(session, nullptr, &profile), kInvalidArgument);
  EXPECT_EQ(create_profile_(session, &profile_record, nullptr), kInvalidArgument);
  profile_record.is_predefined = 1;
  EXPECT_EQ(create_profile_(session, &profile_record, &profile), kInvalidArgument);
  // Each field is put right again before the next one is spoiled, so every refusal has a single
  // cause.
  profile_record.is_predefined = 0;
  // Fills the name to its last element, leaving no terminating zero.
  std::fill(std::begin(profile_record.profile_name), std::end(profile_record.profile_name), 'x');
  EXPECT_EQ(create_profile_(session, &profile_record, &profile), kInvalidArgument);
  MakeProfile(session, L"", kProfileNameEmpty);
  // Succeeds with the name used in the refused calls above. Had one of them created the profile
  // after all, this would give kProfileNameInUse.
  profile = MakeProfile(session, L"Mine");
  ASSERT_NE(profile, nullptr);

  ApplicationRecord application{};
  SetText(application.app_name, L"mine.exe");
  application.version = 0x3500C;
  EXPECT_EQ(create_application_(session, profile, &application), kIncompatibleStructVersion);
  EXPECT_EQ(create_application_(session, profile, nullptr), kInvalidArgument);
  EXPECT_EQ(AddApplication(session, profile, L""), kInvalidArgument);

  SettingRecord setting{};
  setting.version = 0x13000;
  EXPECT_EQ(set_setting_(session, profile, &setting), kIncompatibleStructVersion);
  setting.version = kSettingRecordVersion;
  setting.setting_type = 1;
  EXPECT_EQ(set_setting_(session, profile, &setting), kNotSupported);
  setting.setting_type = 0;
  setting.setting_location = 2;
  EXPECT_EQ(set_setting_(session, profile, &setting), kInvalidArgument);
  EXPECT_EQ(set_setting_(session, profile, nullptr), kInvalidArgument);

  // Handles of one session mean nothing in another, nor as another kind.
  const SessionHandle other = LoadedSession();
  // The profile is valid in the first session and the other session is loaded, so only the mix of
  // the two can be refused.
  EXPECT_EQ(SetDword(other, profile, 1, 1), kInvalidHandle);
  EXPECT_EQ(SetDword(session, reinterpret_cast<ProfileHandle>(session), 1, 1), kInvalidHandle);
  EXPECT_EQ(restore_(session, nullptr), kInvalidHandle);
  EXPECT_EQ(find_(session, nullptr, &profile), kInvalidArgument);

  // The last unload ends the sessions; the library wants initialising again.
  ASSERT_EQ(unload_(), kOk);
  EXPECT_EQ(unload_(), kApiNotInitialized);
  EXPECT_EQ(create_session_(&session), kApiNotInitialized);
  // Initialised again so that the last check fails on the handle; without this it would give
  // kApiNotInitialized instead.
  ASSERT_EQ(initialize_(), kOk);
  EXPECT_EQ(destroy_session_(session), kInvalidHandle);
}

TEST_F(NvapiTest, KeepsWhatASessionSavesAndNothingElse) {
  SessionHandle session = LoadedSession();
  const ProfileHandle profile = MakeProfile(session, L"Game Profile");
  ASSERT_EQ(AddApplication(session, profile, L"game.exe"), kOk);
  ASSERT_EQ(SetDword(session, profile, 0x10F9DC80, 1), kOk);
  // Setting the same id twice replaces the value: the saved list below holds one entry with 3, not
  // two entries.
  ASSERT_EQ(SetDword(session, profile, 0x10F9DC80, 3), kOk);
  ASSERT_EQ(save_settings_(session), kOk);
  ASSERT_EQ(destroy_session_(session), kOk);

  const json saved = sim_.Database();
  ASSERT_EQ(saved["profiles"].size(), 1u);
  EXPECT_EQ(saved["profiles"][0]["name"], "Game Profile");
  EXPECT_EQ(saved["profiles"][0]["applications"][0]["name"], "game.exe");
  // json::array is spelled out because nlohmann's brace lists are ambiguous: a list of pairs that
  // start with a string becomes an object, and a single element may lose its enclosing array.
  EXPECT_EQ(saved["profiles"][0]["settings"], json::array({{{"id", 0x10F9DC80}, {"value", 3}}}));

  // A session that does not save changes nothing; names are found in any
  // case.
  session = LoadedSession();
  ProfileHandle found = nullptr;
  EXPECT_EQ(Find(session, L"GAME PROFILE", &found), kOk);
  EXPECT_EQ(Find(session, L"Other", &found), kProfileNotFound);
  // Changes the session's copy only. The session is destroyed without a save, so the database must
  // equal the earlier snapshot as a whole.
  MakeProfile(session, L"Other");
  ASSERT_EQ(destroy_session_(session), kOk);
  EXPECT_EQ(sim_.Database(), saved);
}

TEST_F(NvapiTest, RefusesANameOrApplicationInUse) {
  const SessionHandle session = LoadedSession();
  const ProfileHandle first = MakeProfile(session, L"First");
  // Differs from the first name in case alone, and still counts as taken.
  MakeProfile(session, L"first", kProfileNameInUse);
  const ProfileHandle second = MakeProfile(session, L"Second");
  ASSERT_EQ(AddApplication(session, first, L"app.exe"), kOk);
  // An executable belongs to one profile in the whole database, again in any case. Adding it a
  // second time to its own profile is refused as well.
  EXPECT_EQ(AddApplication(session, second, L"APP.EXE"), kExecutableAlreadyInUse);
  EXPECT_EQ(AddApplication(session, first, L"app.exe"), kExecutableAlreadyInUse);
}

TEST_F(NvapiTest, RestoringDeletesAUserProfileAndResetsAPredefinedOne) {
  // The driver's setting starts away from its default, with value 5 against a predefined 2, so
  // that a reset is visible. The second profile has no predefined mark and counts as the user's.
  sim_.SetDatabase({{"profiles",
                     {{{"name", "Driver Profile"},
                       {"predefined", true},
                       {"applications", {{{"name", "driver.exe"}, {"predefined", true}}}},
                       {"settings", {{{"id", 1}, {"value", 5}, {"predefined_value", 2}}}}},
                      {{"name", "User Profile"}}}}});
  const SessionHandle session = LoadedSession();
  ProfileHandle driver = nullptr;
  ProfileHandle user = nullptr;
  ASSERT_EQ(Find(session, L"Driver Profile", &driver), kOk);
  ASSERT_EQ(Find(session, L"User Profile", &user), kOk);
  ASSERT_EQ(AddApplication(session, driver, L"mine.exe"), kOk);
  ASSERT_EQ(SetDword(session, driver, 9, 9), kOk);

  // kProfileRemoved reports success by deletion, and the profile's handle is dead from then on.
  // Restoring the predefined profile gives kOk and keeps it.
  EXPECT_EQ(restore_(session, user), kProfileRemoved);
  EXPECT_EQ(SetDword(session, user, 1, 1), kInvalidHandle);
  EXPECT_EQ(restore_(session, driver), kOk);
  ASSERT_EQ(save_settings_(session), kOk);

  const json profiles = sim_.Database()["profiles"];
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["name"], "Driver Profile");
  // The reset dropped what the test had added, mine.exe and setting 9, kept driver.exe, and took
  // setting 1 from 5 back to 2.
  ASSERT_EQ(profiles[0]["applications"].size(), 1u);
  EXPECT_EQ(profiles[0]["applications"][0]["name"], "driver.exe");
  EXPECT_EQ(profiles[0]["settings"],
            json::array({{{"id", 1}, {"value", 2}, {"predefined_value", 2}}}));
}

TEST_F(NvapiTest, FailsAsThePlanSaysAndJournalsEveryCall) {
  // "after" is the number of calls let through before the fault: with 1, the first save works and
  // the second returns -1.
  sim_.SetFaults({{"NvAPI_DRS_SaveSettings", {{"status", -1}, {"after", 1}}}});
  const SessionHandle session = LoadedSession();
  MakeProfile(session, L"One");
  EXPECT_EQ(save_settings_(session), kOk);
  MakeProfile(session, L"Two");
  EXPECT_EQ(save_settings_(session), kError);
  // The failed save wrote nothing: the database still holds only "One", although the session has
  // "Two" as well.
  EXPECT_EQ(sim_.Database()["profiles"].size(), 1u);
  // A new plan counts from the start again.
  sim_.SetFaults({{"NvAPI_DRS_SaveSettings", {{"status", -3}, {"after", 0}}}});
  EXPECT_EQ(save_settings_(session), -3);

  std::vector<std::string> calls;
  std::vector<int> statuses;
  uint64_t last_seq = 0;
  for (const json& line : test_support::ReadJsonLines(sim_.JournalPath())) {
    // Lookups are journalled too, and the fixture makes many while it is built. Skipping them
    // leaves the calls of the test and the initialise from SetUp.
    if (line["call"] == "nvapi_QueryInterface") continue;
    calls.push_back(line["call"].get<std::string>());
    statuses.push_back(line["status"].get<int>());
    // Numbers must rise strictly, and since last_seq starts at 0 the first one seen must be at
    // least 1.
    EXPECT_GT(line["seq"].get<uint64_t>(), last_seq);
    last_seq = line["seq"].get<uint64_t>();
  }
  EXPECT_THAT(calls, testing::ElementsAre("NvAPI_Initialize", "NvAPI_DRS_CreateSession",
                                          "NvAPI_DRS_LoadSettings", "NvAPI_DRS_CreateProfile",
                                          "NvAPI_DRS_SaveSettings", "NvAPI_DRS_CreateProfile",
                                          "NvAPI_DRS_SaveSettings", "NvAPI_DRS_SaveSettings"));
  EXPECT_THAT(statuses, testing::ElementsAre(0, 0, 0, 0, 0, 0, -1, -3));
}

TEST_F(NvapiTest, LoadsNoDatabaseFromAFileThatIsNone) {
  // Valid JSON of the wrong shape, a setting without id or value. The text after it is not JSON at
  // all, and both must fail the load in the same way.
  test_support::WriteFileText(sim_.DatabasePath(), "{\"profiles\": [{\"settings\": [{}]}]}");
  SessionHandle session = nullptr;
  ASSERT_EQ(create_session_(&session), kOk);
  EXPECT_EQ(load_settings_(session), kError);
  test_support::WriteFileText(sim_.DatabasePath(), "not json");
  EXPECT_EQ(load_settings_(session), kError);
}

}  // namespace
}  // namespace nvapi_sim
