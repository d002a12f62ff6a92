#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "bus_test.h"
#include "raw_pipe.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

constexpr int32_t kEcho = 1;
constexpr uint64_t kProbeSeq = 999999;

// Thousands of damaged frames from a seeded generator: after each one the
// server must either answer a following probe or close the connection, and
// the library must keep serving ordinary queries throughout.
class MsgbusFrameFuzzTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    SetServerTimeouts(L"200", nullptr);
    ASSERT_TRUE(Respond(kEcho, [](const json& p) { return p; }));
    ASSERT_TRUE(Serve());
  }
};

json RandomPayload(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0:
      return static_cast<int>(rng() % 200000) - 100000;
    case 1:
      return std::string(rng() % 64, static_cast<char>('a' + rng() % 26));
    case 2:
      return json{{"k", rng() % 10}, {"list", {1, 2.5, nullptr, "x"}}};
    case 3:
      return nullptr;
    default:
      return json::array({json::object({{"nested", json::array({true, false})}})});
  }
}

std::string ValidFrame(std::mt19937& rng) {
  const json frame{{"kind", rng() % 4 == 0 ? "message" : "query"},
                   {"seq", rng() % 1000},
                   {"id", rng() % 3 == 0 ? static_cast<int>(rng()) : kEcho},
                   {"payload", RandomPayload(rng)}};
  return Frame(frame.dump());
}

TEST_F(MsgbusFrameFuzzTest, DamagedFramesNeverStopTheServer) {
  // A new seed each run; PIVORA_FUZZ_SEED replays a printed one.
  char given[32] = {};
  const unsigned seed = GetEnvironmentVariableA("PIVORA_FUZZ_SEED", given, sizeof(given)) > 0
                            ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                            : std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  const std::wstring name = ipc::PipeNameOf(kSelf);
  const std::string probe = QueryFrameText(kProbeSeq, kEcho, "probe");
  const auto started = std::chrono::steady_clock::now();
  int cases = 0;
  int hung = 0;
  while (cases < 4000 && MsSince(started) < 15000) {
    ++cases;
    auto pipe = RawPipe::Open(name);
    ASSERT_TRUE(pipe.has_value()) << "case " << cases;
    std::string bytes = ValidFrame(rng);
    const unsigned kind = rng() % 5;
    if (kind == 0) {
      // Flip bytes of the body; the length stays right, so the server must
      // answer the probe behind it or close.
      for (unsigned i = 0, n = 1 + rng() % 8; i < n; ++i) {
        bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
      }
      bytes += probe;
      ASSERT_TRUE(pipe->Write(bytes));
      bool settled = false;
      for (int answers = 0; answers < 4 && !settled; ++answers) {
        const auto answer = pipe->ReadAnswer(3000);
        if (!answer) break;
        settled = answer->value("seq", uint64_t{0}) == kProbeSeq;
      }
      if (!settled && !pipe->WaitClosed(2000)) ++hung;
    } else if (kind == 1) {
      bytes.resize(rng() % bytes.size());  // cut short, then leave
      pipe->Write(bytes);
    } else if (kind == 2) {
      std::string garbage(rng() % 64, '\0');
      for (char& c : garbage) c = static_cast<char>(rng());
      pipe->Write(garbage);
    } else if (kind == 3) {
      // A lying length prefix in front of a valid body.
      const uint32_t length = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : rng() % 200;
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
      pipe->Write(bytes);
    } else {
      // Several frames in one write, the last one cut.
      bytes += ValidFrame(rng);
      std::string last = ValidFrame(rng);
      bytes += last.substr(0, rng() % last.size());
      pipe->Write(bytes);
    }
    pipe->Close();
    if (cases % 100 == 0) {
      ASSERT_EQ(Ask(kEcho, cases, 3000), std::make_pair(Code::kOk, json(cases)))
          << "case " << cases;
    }
  }
  std::printf("%d cases in %.0f ms\n", cases, MsSince(started));
  EXPECT_EQ(hung, 0);
  EXPECT_GE(cases, 1000);
  EXPECT_EQ(Ask(kEcho, "end"), std::make_pair(Code::kOk, json("end")));
}

}  // namespace
}  // namespace msgbus_test
