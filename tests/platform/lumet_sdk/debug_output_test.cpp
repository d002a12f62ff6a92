#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spool_fixture.h"

namespace lumet_test {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
struct ViewUnmapper {
  void operator()(void* view) const { UnmapViewOfFile(view); }
};

// A debugger-output reader (the DBWIN protocol) that keeps what this process
// writes. Stop() returns once the sentinel it writes itself has arrived, so
// every message written before it has been seen.
class DebugOutputReader {
 public:
  DebugOutputReader()
      : buffer_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
        data_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
        mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                    L"DBWIN_BUFFER")),
        view_(mapping_ ? MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 4096) : nullptr) {
    if (Ready()) thread_ = std::thread([this] { Run(); });
  }
  ~DebugOutputReader() {
    if (thread_.joinable()) Stop();
  }

  bool Ready() const { return buffer_ready_ && data_ready_ && view_; }

  std::vector<std::string> Stop() {
    OutputDebugStringW(kSentinel);
    thread_.join();
    return messages_;
  }

 private:
  static constexpr wchar_t kSentinel[] = L"lumet-test-sentinel";

  void Run() {
    const auto* block = static_cast<const char*>(view_.get());
    for (;;) {
      SetEvent(buffer_ready_.get());
      if (WaitForSingleObject(data_ready_.get(), 10000) != WAIT_OBJECT_0) return;
      DWORD pid = 0;
      std::memcpy(&pid, block, sizeof(pid));
      if (pid != GetCurrentProcessId()) continue;
      const std::string text(block + sizeof(pid), strnlen(block + sizeof(pid), 4096 - sizeof(pid)));
      if (text == "lumet-test-sentinel") return;
      messages_.push_back(text);
    }
  }

  UniqueHandle buffer_ready_;
  UniqueHandle data_ready_;
  UniqueHandle mapping_;
  std::unique_ptr<void, ViewUnmapper> view_;
  std::vector<std::string> messages_;  // written by the reader thread until it ends
  std::thread thread_;
};

using LumetDebugOutput = SpoolTest;

TEST_F(LumetDebugOutput, DebugModeWritesEachLineToTheDebugger) {
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug);
    DebugOutputReader reader;
    ASSERT_TRUE(reader.Ready());
    config_.debug_mode = debug;
    LumetClient::InitSDK(config_);
    LumetClient::Report("debug_probe", {{"code", "5"}}, Lumet::kPriorityNormal, "");
    LumetClient::UninitSDK();
    const std::vector<std::string> messages = reader.Stop();

    if (!debug) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "[LumetSdk] ";
    ASSERT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    const nlohmann::json line = nlohmann::json::parse(messages[0].substr(prefix.size()));
    EXPECT_EQ(line.at("event"), "debug_probe");
    EXPECT_EQ(line.at("params").at("code"), "5");
    EXPECT_EQ(line, ReadSpool().back()) << "the debugger sees the spooled line";
  }
}

}  // namespace
}  // namespace lumet_test
