/*
 * Sends thousands of randomly changed VM configurations over the bus and compares each answer with
 * a separate judgement of the same document. Mutator derives the documents from ValidConfig, and
 * IsAcceptedDocument walks the key tables to say whether the reader should take them. The test
 * then checks the answer code and what VmHolder contains. An accepted document is undone before
 * the next one is sent, so each round starts with an empty holder. A key added to the reader must
 * be added to DocumentKeys too, or the two judgements part.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "vm/vm_holder.h"
#include "vm_config_document.h"

namespace ipc_test {
namespace {

using ipc::QueryId;
using nlohmann::json;

// What the reader accepts, written from the document's key table rather than
// from the reader itself: every key present with an accepted kind.
enum class Kind { kString, kBool, kNumber, kNumberOrBool, kDisk, kShare, kStrings, kShares };

bool IsNumber(const json& v) { return v.is_number(); }

// Declared ahead because Accepts and HasAll call each other. The recursion ends after a few
// levels, since the disk and share tables list plain kinds only.
bool Accepts(Kind kind, const json& v);

// Keys outside the table are ignored, so an added "extra_3" does no harm, while "path" renamed to
// "path_" fails because "path" is then missing.
bool HasAll(const json& object, const std::vector<std::pair<const char*, Kind>>& keys) {
  if (!object.is_object()) return false;
  for (const auto& [key, kind] : keys) {
    const auto found = object.find(key);
    if (found == object.end() || !Accepts(kind, *found)) return false;
  }
  return true;
}

const std::vector<std::pair<const char*, Kind>>& DiskKeys() {
  static const std::vector<std::pair<const char*, Kind>> keys = {
      {"path", Kind::kString}, {"read_only", Kind::kBool}, {"use_host_io_cache", Kind::kBool}};
  return keys;
}

const std::vector<std::pair<const char*, Kind>>& ShareKeys() {
  static const std::vector<std::pair<const char*, Kind>> keys = {
      {"name", Kind::kString}, {"path", Kind::kString}, {"port", Kind::kNumberOrBool}};
  return keys;
}

// The two number kinds differ for booleans: true is accepted for processor_count but refused for
// memory_size_in_mb.
const std::vector<std::pair<const char*, Kind>>& DocumentKeys() {
  static const std::vector<std::pair<const char*, Kind>> keys = {
      {"com_ports", Kind::kStrings},
      {"uefi_serial", Kind::kNumber},
      {"vm_caas_disk", Kind::kDisk},
      {"vm_data_disk", Kind::kDisk},
      {"vm_swap_disk", Kind::kDisk},
      {"new_share_folder", Kind::kShare},
      {"boot_disk_index", Kind::kNumberOrBool},
      {"memory_size_in_mb", Kind::kNumber},
      {"processor_count", Kind::kNumberOrBool},
      {"uart_com_port", Kind::kString},
      {"uart_file_path", Kind::kString},
      {"gl_transport", Kind::kString},
      {"fence_enable", Kind::kBool},
      {"audio_pci_enable", Kind::kBool},
      {"video_pci_enable", Kind::kBool},
      {"gfxstream_enable", Kind::kBool},
      {"memory_deferred_commit", Kind::kBool},
      {"memory_cold_discard_hint", Kind::kBool},
      {"terminate_on_last_handle_closed_enable", Kind::kBool},
      {"input_pci_enable", Kind::kBool},
      {"transfer_pci_enable", Kind::kBool},
      {"mirrored_network_enable", Kind::kBool},
      {"share_folders", Kind::kShares},
  };
  return keys;
}

bool Accepts(Kind kind, const json& v) {
  switch (kind) {
    case Kind::kString:
      return v.is_string();
    case Kind::kBool:
      return v.is_boolean();
    // The kind is checked, not the range: -1 or 1e308 as the memory size still counts as accepted,
    // and the answer must then be a code of the VM.
    case Kind::kNumber:
      return IsNumber(v);
    case Kind::kNumberOrBool:
      return IsNumber(v) || v.is_boolean();
    case Kind::kDisk:
      return HasAll(v, DiskKeys());
    case Kind::kShare:
      return HasAll(v, ShareKeys());
    // An empty array passes here and under kShares, as there is no element to refuse.
    case Kind::kStrings:
      if (!v.is_array()) return false;
      for (const json& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
    case Kind::kShares:
      if (!v.is_array()) return false;
      for (const json& e : v) {
        if (!HasAll(e, ShareKeys())) return false;
      }
      return true;
  }
  return false;
}

bool IsAcceptedDocument(const json& document) { return HasAll(document, DocumentKeys()); }

// Mutations of a valid document, a few at a time.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  // One document in twenty is replaced as a whole. The others get 0 to 3 changes, so nearly a
  // quarter of all documents stay valid and untouched, which keeps the accepted side populated.
  json Next() {
    json document = ValidConfig();
    if (Chance(20)) return NonObject();
    const int count = Pick(0, 3);
    for (int i = 0; i < count; ++i) Mutate(document);
    return document;
  }

 private:
  // Both bounds are included, and low must not exceed high. Callers picking an index pass size -
  // 1, so the container must not be empty.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int one_in) { return Pick(1, one_in) == 1; }

  // A value somewhere in the document: the document itself, a nested object
  // (disk, share) or one element of an array.
  json& Somewhere(json& document) {
    json* at = &document;
    // Each level is entered with a chance of one in three, so the changes gather near the top. A
    // plain element ends the walk at its container, so the result is an object or an array,
    // possibly an empty one.
    while (at->is_structured() && !at->empty() && Chance(3)) {
      auto it = at->begin();
      std::advance(it, Pick(0, static_cast<int>(at->size()) - 1));
      if (!it->is_structured()) break;
      at = &*it;
    }
    return *at;
  }

  // The object must have at least one key; Mutate checks this before the call.
  std::string Key(const json& object) {
    auto it = object.begin();
    std::advance(it, Pick(0, static_cast<int>(object.size()) - 1));
    return it.key();
  }

  json Number() {
    // Values on both sides of the 16-bit and 32-bit limits, the ends of the 64-bit types,
    // fractions and extreme doubles, to strain each conversion to a narrower type.
    static const std::vector<json> numbers = {
        0,
        1,
        -1,
        65535,
        65536,
        4294967295u,
        4294967296ull,
        std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::max(),
        std::numeric_limits<uint64_t>::max(),
        0.5,
        -0.5,
        4096.9,
        1e308,
        -1e308,
        2.2250738585072014e-308,
    };
    return numbers[static_cast<size_t>(Pick(0, static_cast<int>(numbers.size()) - 1))];
  }

  // Wraps the text in objects and arrays by turns, the object first: a depth of 2 gives
  // [{"n":"bottom"}].
  json Deep() {
    json value = "bottom";
    const int depth = Pick(2, 300);
    for (int i = 0; i < depth; ++i) {
      value = (i % 2) ? json::array({value}) : json{{"n", value}};
    }
    return value;
  }

  std::string Text() {
    switch (Pick(0, 4)) {
      case 0:
        return "";
      case 1:
        // The lengths lie on both sides of MAX_PATH, 260, so as a disk path the text may or may
        // not be too long.
        return std::string(static_cast<size_t>(Pick(200, 400)), 'p');
      case 2:
        // Non-ASCII UTF-8, format markers and quotes, which would upset code that used the text as
        // a format string or copied it into JSON unescaped.
        return "\xE4\xB8\xAD\xF0\x9F\x98\x80 {} %s %n \"quoted\"";
      case 3:
        // Rare: far longer than any path, well inside one frame.
        return Chance(10) ? std::string(200000, 'h') : std::string("C:\\x");
      default:
        return "wormhole";
    }
  }

  json AnyValue() {
    switch (Pick(0, 8)) {
      case 0:
        return nullptr;
      case 1:
        return Chance(2);
      case 2:
        return Number();
      case 3:
        return Text();
      case 4:
        return json::array();
      case 5:
        return json::object();
      case 6:
        return json::array({Text(), Number()});
      case 7:
        return Deep();
      default:
        // A well-formed disk: still acceptable under a disk key, but of the wrong kind under the
        // others.
        return ValidConfig()["vm_caas_disk"];
    }
  }

  json NonObject() {
    // None of these passes IsAcceptedDocument. The dumped text has the right content but is a
    // string, and Deep may give an object, but one without the required keys.
    switch (Pick(0, 4)) {
      case 0:
        return nullptr;
      case 1:
        return ValidConfig().dump();
      case 2:
        return json::array({ValidConfig()});
      case 3:
        return Number();
      default:
        return Deep();
    }
  }

  void Mutate(json& document) {
    json& target = Somewhere(document);
    if (target.is_array()) {
      if (target.empty() || Chance(2)) {
        target.push_back(AnyValue());
      } else {
        target[static_cast<size_t>(Pick(0, static_cast<int>(target.size()) - 1))] = AnyValue();
      }
      return;
    }
    // An earlier change may have put an empty object here. It has no key to pick, so this change
    // is dropped.
    if (!target.is_object() || target.empty()) return;
    const std::string key = Key(target);
    switch (Pick(0, 5)) {
      case 0:
        target.erase(key);
        break;
      case 1: {
        // Copied before the erase, which destroys the value inside the document.
        json value = target[key];
        target.erase(key);
        std::string renamed = key;
        // The value stays right and only the name is off: "fence_enable" becomes "Fence_enable" or
        // "fence_enable_". The reader must refuse both.
        if (Chance(2)) {
          renamed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(renamed[0])));
        } else {
          renamed += "_";
        }
        target[renamed] = std::move(value);
        break;
      }
      case 2:
        target[key] = AnyValue();
        break;
      case 3:
        target[key] = Number();
        break;
      case 4:
        target["extra_" + std::to_string(Pick(0, 9))] = AnyValue();
        break;
      default:
        if (target[key].is_string()) target[key] = Text();
        break;
    }
  }

  std::mt19937 random_;
};

// Many thousand mutated documents through query 81000: a refused one always
// answers -10005 and changes nothing, an accepted one answers a code of the
// VM (and is undone by 81003 and 81002), and the process keeps serving.
TEST_F(BusTest, MutatedConfigurationsAnswerBadConfigOrAVmCode) {
  constexpr int kDocuments = 6000;
  // What an accepted document may answer. A disk path that is too long gives -10001, for example,
  // which the long texts can cause.
  const std::set<int64_t> vm_codes = {0, -1, -10001, 111305};
  // The fixed seed repeats the same documents on each run with the same standard library, so a
  // failure can be reproduced.
  Mutator mutator(20240611);
  int refused = 0;
  int accepted = 0;
  const auto began = std::chrono::steady_clock::now();

  for (int i = 0; i < kDocuments; ++i) {
    const json document = mutator.Next();
    const bool acceptable = IsAcceptedDocument(document);
    // Cleared in each round, so the count of one parse error below belongs to this document.
    log_.Clear();
    const json answer = Ask(QueryId::kSendOskvarVmConfig, document);
    ASSERT_TRUE(answer.is_number_integer()) << answer.dump();
    const int64_t code = answer.get<int64_t>();
    if (!acceptable) {
      ++refused;
      ASSERT_EQ(code, -10005) << document.dump().substr(0, 2000);
      ASSERT_EQ(log_.CountContaining("[IPC] Parse SendOskvarVmConfig json failed: "), 1u);
      // Holds because the previous accepted document was undone; a VM here would come from the
      // refused one.
      ASSERT_EQ(ovm::VmHolder::Instance().GetVm(), nullptr);
      ASSERT_TRUE(ovm::VmHolder::Instance().GetPeripherals().empty());
      continue;
    }
    ++accepted;
    ASSERT_TRUE(vm_codes.count(code)) << code << " for " << document.dump().substr(0, 2000);
    if (code == 0) {
      // Made and kept, with the forwarder only when there is no transfer device.
      ASSERT_NE(ovm::VmHolder::Instance().GetVm(), nullptr);
      ASSERT_EQ(ovm::VmHolder::Instance().GetPeripherals().size(),
                document["transfer_pci_enable"].get<bool>() ? 1u : 2u);
    }
    // Undone after a failure code too, since a failed peripheral set-up keeps the VM. Powering off
    // answers -1 when the VM was not made.
    ASSERT_EQ(Ask(QueryId::kStopOskvarVmHCS), 0);
    const json off = Ask(QueryId::kPowerOffOskvarVmHCS);
    ASSERT_TRUE(off == 0 || off == -1) << off.dump();
    ASSERT_EQ(ovm::VmHolder::Instance().GetVm(), nullptr);
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("[ figures ] %d documents (%d refused, %d accepted) in %.1f s\n", kDocuments, refused,
              accepted, seconds);
  std::fflush(stdout);
  // Both sides of the property were exercised, and the bus still serves.
  EXPECT_GT(refused, kDocuments / 4);
  // At least 1501 refused and 301 accepted of the 6000; with fewer, one of the two branches above
  // would hardly have been tested.
  EXPECT_GT(accepted, kDocuments / 20);
  EXPECT_EQ(Ask(QueryId::kSendOskvarVmConfig, ValidConfig()), 0);
}

}  // namespace
}  // namespace ipc_test
