// Runs from the folder that holds the driver API stand-in nvapi64.dll, where
// ApplyNvidiaProfile finds it as the driver's library (application
// directory).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "graphics/nvidia_profile.h"
#include "test_support/json_lines.h"
#include "test_support/nvapi_sim.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace graphics {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The names the driver gets are built from this path: the application is its last part,
// "PivoraAssistant.exe", and the friendly name is that without ".exe".
constexpr wchar_t kAssistant[] = L"C:\\Program Files\\Pivora\\PivoraAssistant.exe";
// The friendly name followed by " Nvidia Profile"; a database prepared under this name is found by
// ApplyNvidiaProfile as an existing profile.
constexpr char kProfile[] = "PivoraAssistant Nvidia Profile";

// The four ids stand in the order in which ApplyNvidiaProfile sets them, which the first case
// checks against the journal.
constexpr uint32_t kThreadControl = 0x20C1221E;
constexpr uint32_t kMcCompat = 0x10F9DC80;
constexpr uint32_t kRenderingMode = 0x10F9DC81;
constexpr uint32_t kRenderingOptions = 0x10F9DC84;

// The end of a run in which the last save works: four settings, one save, then the session is
// closed. NvAPI_Unload is missing on purpose, as it follows only a failure.
const std::vector<std::string> kSetAndSave = {"NvAPI_DRS_SetSetting",   "NvAPI_DRS_SetSetting",
                                              "NvAPI_DRS_SetSetting",   "NvAPI_DRS_SetSetting",
                                              "NvAPI_DRS_SaveSettings", "NvAPI_DRS_DestroySession"};

// Joins call lists, since std::vector has no operator+. The left side is taken by value, so it can
// be extended and returned while shared lists such as kOpen stay as they are. A bare braced list
// cannot be an operand of +, hence the std::vector<std::string>{...} in the cases.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The calls each run makes before its path splits. The answer to the last one decides whether a
// profile is created straight away or reset first.
const std::vector<std::string> kOpen = {"NvAPI_Initialize", "NvAPI_DRS_CreateSession",
                                        "NvAPI_DRS_LoadSettings", "NvAPI_DRS_FindProfileByName"};

// The calls in the stand-in's journal, nvapi_QueryInterface's left out.
std::vector<std::string> CallsOf(const test_support::NvapiSim& sim) {
  std::vector<std::string> calls;
  for (const json& line : test_support::ReadJsonLines(sim.JournalPath())) {
    // Entry points are looked up through nvapi_QueryInterface before any driver call, so keeping
    // those lines would put the same block in front of each expected list.
    if (line["call"] != "nvapi_QueryInterface") calls.push_back(line["call"].get<std::string>());
  }
  return calls;
}

// A braced list of pairs that begin with a string becomes a JSON object. The flag marks the entry
// as the driver's own, which decides whether it outlives a reset.
json Application(const std::string& name, const std::string& friendly, bool predefined) {
  return {{"name", name}, {"friendly_name", friendly}, {"predefined", predefined}};
}

// sim_ is built from dir_.Path(), so dir_ has to be declared first: members are initialised in the
// order of their declaration. Each case thereby starts with its own journal and database.
class NvidiaProfileTest : public testing::Test {
 protected:
  NvidiaProfileTest() : dir_(L"nvapi"), sim_(dir_.Path()) {}

  std::vector<std::string> Calls() const { return CallsOf(sim_); }
  // The journal's lines of one call.
  std::vector<json> Lines(const std::string& call) const {
    // Keeps the order of the journal, so the first entry is the first such call. The cases use
    // at(0), which throws when the call never happened and so fails the test instead of reading
    // past the end.
    std::vector<json> lines;
    for (const json& line : test_support::ReadJsonLines(sim_.JournalPath())) {
      if (line["call"] == call) lines.push_back(line);
    }
    return lines;
  }

  // The saved profiles.
  json Profiles() const {
    const json database = sim_.Database();
    // Without a saved database this gives a null json, whose size() is 0, so a case that expects
    // one profile stops at its size check. The local is const, and operator[] on a const object
    // adds no missing key, so "profiles" must exist in the object.
    return database.is_object() ? database["profiles"] : json();
  }
  // id -> value of a saved profile's settings.
  static std::map<uint32_t, uint32_t> Settings(const json& profile) {
    // The map sorts by id, so the order of the calls is lost here; the journal is used where the
    // order matters.
    std::map<uint32_t, uint32_t> settings;
    for (const json& s : profile["settings"]) {
      settings[s["id"].get<uint32_t>()] = s["value"].get<uint32_t>();
    }
    return settings;
  }

  test_support::TempDir dir_;
  test_support::NvapiSim sim_;
};

TEST_F(NvidiaProfileTest, MakesANewProfileWithTheApplicationAndTheFourSettings) {
  // Four hardware threads are below the limit of six, which is why the thread control setting ends
  // up as 2 further down.
  ASSERT_TRUE(ApplyNvidiaProfile(kAssistant, 4));

  // Every interface id is asked for first, in this order.
  std::vector<std::string> asked;
  for (const json& line : Lines("nvapi_QueryInterface")) {
    asked.push_back(line["function"].get<std::string>());
  }
  EXPECT_THAT(
      asked,
      ElementsAre("NvAPI_Initialize", "NvAPI_DRS_CreateSession", "NvAPI_DRS_DestroySession",
                  "NvAPI_Unload", "NvAPI_DRS_LoadSettings", "NvAPI_DRS_CreateProfile",
                  "NvAPI_DRS_CreateApplication", "NvAPI_DRS_SaveSettings", "NvAPI_DRS_SetSetting",
                  "NvAPI_DRS_FindProfileByName", "NvAPI_DRS_RestoreProfileDefault"));
  // NvAPI stays initialised after a saved profile: no unload.
  EXPECT_THAT(Calls(), ElementsAreArray(kOpen +
                                        std::vector<std::string>{"NvAPI_DRS_CreateProfile",
                                                                 "NvAPI_DRS_CreateApplication"} +
                                        kSetAndSave));
  // This failing answer does not end the run: it is what leads to a new profile.
  EXPECT_EQ(Lines("NvAPI_DRS_FindProfileByName").at(0)["status"], -163);

  const json profile = Lines("NvAPI_DRS_CreateProfile").at(0)["profile"];
  EXPECT_EQ(profile["version"], 0x11014);
  EXPECT_EQ(profile["name"], kProfile);
  EXPECT_EQ(profile["is_predefined"], 0);
  EXPECT_EQ(profile["gpu_support"], 0);
  // Compares the whole object, so an additional or changed field fails too. The outer parentheses
  // keep the macro from taking the commas inside the braces as argument separators.
  EXPECT_EQ(Lines("NvAPI_DRS_CreateApplication").at(0)["application"],
            (json{{"version", 0x4500C},
                  {"name", "PivoraAssistant.exe"},
                  {"friendly_name", "PivoraAssistant"},
                  {"launcher", ""},
                  {"file_in_folder", ""},
                  {"command_line", ""},
                  {"flags", 0},
                  {"is_predefined", 0}}));
  std::vector<uint32_t> order;
  for (const json& line : Lines("NvAPI_DRS_SetSetting")) {
    const json& setting = line["setting"];
    order.push_back(setting["id"].get<uint32_t>());
    EXPECT_EQ(setting["version"], 0x13020);
    EXPECT_EQ(setting["name"], "");
    EXPECT_EQ(setting["type"], 0);
    EXPECT_EQ(setting["location"], 0);
    EXPECT_EQ(setting["is_current_predefined"], 0);
    // Each setting is sent with the same number in both of its value fields.
    EXPECT_EQ(setting["predefined_value"], setting["current_value"]);
  }
  EXPECT_THAT(order, ElementsAre(kThreadControl, kMcCompat, kRenderingMode, kRenderingOptions));

  // The journal shows what was asked of the driver, and the saved database shows what remained
  // after the save; the two can differ, as when a setting is refused.
  const json profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["name"], kProfile);
  EXPECT_EQ(profiles[0]["predefined"], false);
  ASSERT_EQ(profiles[0]["applications"].size(), 1u);
  EXPECT_EQ(profiles[0]["applications"][0]["name"], "PivoraAssistant.exe");
  EXPECT_EQ(profiles[0]["applications"][0]["friendly_name"], "PivoraAssistant");
  EXPECT_EQ(Settings(profiles[0]),
            (std::map<uint32_t, uint32_t>{
                {kThreadControl, 2}, {kMcCompat, 1}, {kRenderingMode, 1}, {kRenderingOptions, 0}}));
}

// The reset of a profile that is not predefined deletes it and answers -169, which is not treated
// as a failure. That state is saved, and then the profile is created again, so the old friendly
// name and the setting 0x1234 are gone afterwards.
TEST_F(NvidiaProfileTest, RemakesAProfileTheUserMadeOnceTheResetRemovedIt) {
  sim_.SetDatabase(
      {{"profiles",
        {{{"name", kProfile},
          {"applications", {Application("PivoraAssistant.exe", "Old", false)}},
          {"settings",
           {{{"id", kThreadControl}, {"value", 0}}, {{"id", 0x1234}, {"value", 9}}}}}}}});
  ASSERT_TRUE(ApplyNvidiaProfile(kAssistant, 2));

  EXPECT_THAT(Calls(),
              ElementsAreArray(kOpen +
                               std::vector<std::string>{
                                   "NvAPI_DRS_RestoreProfileDefault", "NvAPI_DRS_SaveSettings",
                                   "NvAPI_DRS_CreateProfile", "NvAPI_DRS_CreateApplication"} +
                               kSetAndSave));
  EXPECT_EQ(Lines("NvAPI_DRS_RestoreProfileDefault").at(0)["status"], -169);
  const json profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["predefined"], false);
  EXPECT_EQ(profiles[0]["applications"], json::array({{{"name", "PivoraAssistant.exe"},
                                                       {"friendly_name", "PivoraAssistant"},
                                                       {"launcher", ""},
                                                       {"file_in_folder", ""},
                                                       {"command_line", ""},
                                                       {"flags", 0},
                                                       {"predefined", false}}}));
  EXPECT_EQ(Settings(profiles[0]),
            (std::map<uint32_t, uint32_t>{
                {kThreadControl, 2}, {kMcCompat, 1}, {kRenderingMode, 1}, {kRenderingOptions, 0}}));
}

// A predefined profile survives the reset, which answers 0, so no create calls follow. The reset
// undoes the user's changes: "extra.exe" and setting 0x6666 disappear, and 0x5555 goes from 3 back
// to its predefined 1. The four settings are then added on top.
TEST_F(NvidiaProfileTest, SetsThePredefinedProfileAfterItsResetWithoutAddingTheApplication) {
  sim_.SetDatabase({{"profiles",
                     {{{"name", kProfile},
                       {"predefined", true},
                       {"applications",
                        {Application("PivoraAssistant.exe", "Assistant", true),
                         Application("extra.exe", "Extra", false)}},
                       {"settings",
                        {{{"id", 0x5555}, {"value", 3}, {"predefined_value", 1}},
                         {{"id", 0x6666}, {"value", 4}}}}}}}});
  ASSERT_TRUE(ApplyNvidiaProfile(kAssistant, 12));

  EXPECT_THAT(Calls(), ElementsAreArray(kOpen +
                                        std::vector<std::string>{"NvAPI_DRS_RestoreProfileDefault",
                                                                 "NvAPI_DRS_SaveSettings"} +
                                        kSetAndSave));
  EXPECT_EQ(Lines("NvAPI_DRS_RestoreProfileDefault").at(0)["status"], 0);
  const json profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["predefined"], true);
  ASSERT_EQ(profiles[0]["applications"].size(), 1u);
  EXPECT_EQ(profiles[0]["applications"][0]["friendly_name"], "Assistant");
  EXPECT_EQ(Settings(profiles[0]), (std::map<uint32_t, uint32_t>{{0x5555, 1},
                                                                 {kThreadControl, 0},
                                                                 {kMcCompat, 1},
                                                                 {kRenderingMode, 1},
                                                                 {kRenderingOptions, 0}}));
}

// The change comes between 5, which gives 2, and 6, which gives 0; an unknown count of 0 falls on
// the low side. All rounds share one database, so the first creates the profile and the later ones
// reset and remake it.
TEST_F(NvidiaProfileTest, TurnsThreadedOptimisationOffBelowSixHardwareThreads) {
  struct Case {
    unsigned threads;
    uint32_t value;
  };
  // 0: the system does not know.
  const Case cases[] = {{0, 2}, {1, 2}, {5, 2}, {6, 0}, {7, 0}, {64, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ApplyNvidiaProfile(kAssistant, c.threads));
    EXPECT_EQ(Settings(Profiles()[0])[kThreadControl], c.value) << c.threads << " threads";
  }
  // With the second argument left out, the count comes from the machine, so the expected value is
  // worked out from the same source.
  ASSERT_TRUE(ApplyNvidiaProfile(kAssistant));
  EXPECT_EQ(Settings(Profiles()[0])[kThreadControl],
            std::thread::hardware_concurrency() < 6 ? 2u : 0u);
}

// The file name has 2044 + 4 = 2048 characters and loses its last one. The stem fits with 2044.
// The profile name would have 2044 + 15 = 2059, so only " Nv" of its suffix remains. The letters
// are ASCII, so one byte is one character and substr cuts at the same place.
TEST_F(NvidiaProfileTest, CutsNamesTo2047Characters) {
  const std::wstring stem(2044, L'a');
  ASSERT_TRUE(ApplyNvidiaProfile(L"C:\\Pivora\\" + stem + L".exe", 8));
  const json profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  const std::string file_name = test_support::Utf8(stem + L".exe");
  EXPECT_EQ(profiles[0]["applications"][0]["name"], file_name.substr(0, 2047));
  EXPECT_EQ(profiles[0]["applications"][0]["friendly_name"], test_support::Utf8(stem));
  EXPECT_EQ(profiles[0]["name"], (test_support::Utf8(stem) + " Nvidia Profile").substr(0, 2047));
}

// Each case breaks one step and lists the exact calls expected. The clean-up matches what was
// opened: nothing after a failed initialise, only the unload after a failed session, and both
// closing calls from then on.
TEST_F(NvidiaProfileTest, ClosesTheSessionAndUnloadsOnEveryFailure) {
  enum class Existing { kNone, kUser, kPredefined };
  // The existing profile chooses the path under test: none leads straight to the create calls, a
  // user's profile to a reset that removes it and then to the create calls, and a predefined one
  // to a reset that keeps it.
  struct Case {
    const char* name;
    json faults;
    Existing existing;
    std::vector<std::string> calls;
  };
  // The session is closed before the library is unloaded, the reverse of the order in which they
  // were opened.
  const std::vector<std::string> kClose = {"NvAPI_DRS_DestroySession", "NvAPI_Unload"};
  const std::vector<std::string> kCreate = {"NvAPI_DRS_CreateProfile",
                                            "NvAPI_DRS_CreateApplication"};
  const std::vector<std::string> kSetFourTimes = {"NvAPI_DRS_SetSetting", "NvAPI_DRS_SetSetting",
                                                  "NvAPI_DRS_SetSetting", "NvAPI_DRS_SetSetting"};
  const json kFail = {{"status", -1}};
  // "after" set to 1 lets the first save through and fails the second, so the run gets past the
  // reset and breaks at the end. With a missing entry point the list is empty: the lookups come
  // first, and one gap ends the run before NvAPI_Initialize, so there is nothing to close.
  const Case cases[] = {
      {"initialize", {{"NvAPI_Initialize", kFail}}, Existing::kNone, {"NvAPI_Initialize"}},
      {"session",
       {{"NvAPI_DRS_CreateSession", kFail}},
       Existing::kNone,
       {"NvAPI_Initialize", "NvAPI_DRS_CreateSession", "NvAPI_Unload"}},
      {"load",
       {{"NvAPI_DRS_LoadSettings", kFail}},
       Existing::kNone,
       std::vector<std::string>{"NvAPI_Initialize", "NvAPI_DRS_CreateSession",
                                "NvAPI_DRS_LoadSettings"} +
           kClose},
      {"reset refused",
       {{"NvAPI_DRS_RestoreProfileDefault", {{"status", -5}}}},
       Existing::kUser,
       kOpen + std::vector<std::string>{"NvAPI_DRS_RestoreProfileDefault"} + kClose},
      {"save after the reset",
       {{"NvAPI_DRS_SaveSettings", kFail}},
       Existing::kPredefined,
       kOpen +
           std::vector<std::string>{"NvAPI_DRS_RestoreProfileDefault", "NvAPI_DRS_SaveSettings"} +
           kClose},
      {"create profile",
       {{"NvAPI_DRS_CreateProfile", kFail}},
       Existing::kNone,
       kOpen + std::vector<std::string>{"NvAPI_DRS_CreateProfile"} + kClose},
      {"create application",
       {{"NvAPI_DRS_CreateApplication", kFail}},
       Existing::kNone,
       kOpen + kCreate + kClose},
      {"final save",
       {{"NvAPI_DRS_SaveSettings", kFail}},
       Existing::kNone,
       kOpen + kCreate + kSetFourTimes + std::vector<std::string>{"NvAPI_DRS_SaveSettings"} +
           kClose},
      {"final save after a removing reset",
       {{"NvAPI_DRS_SaveSettings", {{"status", -1}, {"after", 1}}}},
       Existing::kUser,
       kOpen +
           std::vector<std::string>{"NvAPI_DRS_RestoreProfileDefault", "NvAPI_DRS_SaveSettings"} +
           kCreate + kSetFourTimes + std::vector<std::string>{"NvAPI_DRS_SaveSettings"} + kClose},
      {"an entry point missing",
       {{"NvAPI_DRS_RestoreProfileDefault", {{"missing", true}}}},
       Existing::kUser,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::TempDir dir(L"nvapi-case");
    const test_support::NvapiSim sim(dir.Path());
    // For kNone the database is left unset, so the search by name finds nothing.
    if (c.existing != Existing::kNone) {
      sim.SetDatabase({{"profiles",
                        {{{"name", kProfile},
                          {"predefined", c.existing == Existing::kPredefined},
                          {"applications",
                           {Application("PivoraAssistant.exe", "PivoraAssistant",
                                        c.existing == Existing::kPredefined)}}}}}});
    }
    // The faults have to be in place before ApplyNvidiaProfile runs, since some cases break its
    // very first step.
    sim.SetFaults(c.faults);
    EXPECT_FALSE(ApplyNvidiaProfile(kAssistant, 8));
    EXPECT_THAT(CallsOf(sim), ElementsAreArray(c.calls));
  }
}

// A refused setting is the one driver failure that is tolerated: all four are still tried, the
// save follows and the result is true. In contrast to the cases above, nothing is unloaded.
TEST_F(NvidiaProfileTest, FailedSettingsDoNotStopTheOthersOrTheSave) {
  sim_.SetFaults({{"NvAPI_DRS_SetSetting", {{"status", -5}}}});
  EXPECT_TRUE(ApplyNvidiaProfile(kAssistant, 8));
  EXPECT_THAT(Calls(), ElementsAreArray(kOpen +
                                        std::vector<std::string>{"NvAPI_DRS_CreateProfile",
                                                                 "NvAPI_DRS_CreateApplication"} +
                                        kSetAndSave));
  EXPECT_TRUE(Settings(Profiles()[0]).empty());
}

}  // namespace
}  // namespace graphics
