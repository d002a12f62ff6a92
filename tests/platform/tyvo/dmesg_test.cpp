// The kernel-log capture as a client of a COM-port pipe. Here the test
// serves the pipe itself, as a VM's worker would, so that it knows every
// byte the capture was given; tyvo_worker_tests do the same with a real
// worker.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.h"
#include "test_support/kernel_log.h"
#include "test_support/wait.h"
#include "tyvo_fixture.h"
#include "winutil/unique_handle.h"

namespace {

using test_support::FileExists;
using test_support::ReadFileText;
using test_support::ReadRotatedLog;
using test_support::WaitUntil;
using tyvo_test::TyvoTest;
using winutil::UniqueHandle;
using namespace std::chrono_literals;

// The process id keeps test processes that run side by side apart, and the counter keeps the tests
// within one process apart.
std::wstring OwnPipeName() {
  static std::atomic<int> counter{0};
  return L"\\\\.\\pipe\\tyvo-dmesg-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

// One instance of a COM-port pipe, served as a VM's worker serves it.
class ComPipe {
 public:
  // One instance only, and creation fails if the name is already served, so the capture cannot
  // reach some other server by mistake. PIPE_WAIT makes Accept and Send block.
  explicit ComPipe(const std::wstring& name)
      : pipe_(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)) {}
  bool Made() const { return static_cast<bool>(pipe_); }
  // Waits for the capture to connect.
  bool Accept() {
    // The capture may connect between the pipe's creation and this call. ConnectNamedPipe then
    // returns FALSE with ERROR_PIPE_CONNECTED, which means success here.
    return ConnectNamedPipe(pipe_.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  }
  // Writes and waits until the capture has read it.
  bool Send(const std::string& text) {
    DWORD written = 0;
    // On the server end FlushFileBuffers returns only when the client has read everything, and it
    // fails once the client is gone. The tests use both: they may stop the capture right after a
    // Send, and a failing Send shows that the capture closed its end.
    return WriteFile(pipe_.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
           written == text.size() && FlushFileBuffers(pipe_.get());
  }
  void Close() { pipe_.reset(); }

 private:
  UniqueHandle pipe_;
};

// Lines of varying length, numbered, as a guest's console would write them.
std::string Lines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text.append("[").append(std::to_string(i)).append("] ");
    text.append(static_cast<size_t>(i * 7 % 90), 'x').append("\n");
  }
  return text;
}

class TyvoDmesg : public TyvoTest {
 protected:
  // Leaves the capture configured but not started, because settings are refused once it runs and
  // the tests differ in when the pipe appears.
  void Configure(uint32_t max_size, uint32_t max_count) {
    ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg_), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg_, pipe_name_.c_str()), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, file_.c_str()), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxSize(dmesg_, max_size), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxCount(dmesg_, max_count), 0);
  }
  // The current file has no number; rotated ones start at 1.
  std::wstring Rotated(int index) const { return file_ + L"." + std::to_wstring(index); }

  const std::wstring pipe_name_ = OwnPipeName();
  // sandbox_ belongs to the base class, so it is already constructed when this initializer runs.
  const std::wstring file_ = sandbox_.Dir() + L"dmesg.log";
  TyvoDmesgHandle dmesg_ = nullptr;
};

TEST_F(TyvoDmesg, WritesNothingUntilThePipeExistsThenExactlyWhatItReads) {
  // The limit of 3 MiB is far above what is sent, so everything stays in one file.
  Configure(3145728, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, L"C:\\other.log"), kTyvoErrorInvalidState)
      << "settings are fixed while capturing";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ReadFileText(file_), "") << "no VM serves the pipe yet";

  ComPipe pipe(pipe_name_);
  ASSERT_TRUE(pipe.Made());
  ASSERT_TRUE(pipe.Accept());
  // The end without a newline shows that stopping also writes out a line that is not yet complete.
  const std::string sent = Lines(1, 50) + "a line without its end";
  ASSERT_TRUE(pipe.Send(sent));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(ReadFileText(file_), sent) << "everything read, the unfinished line too";
  // Starts at -1 so that a 0 must have come from the call.
  int32_t code = -1;
  EXPECT_EQ(api_.TyvoGetHcsVmDmesgStopCode(dmesg_, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(pipe.Send("after the stop\n")) << "the capture has let go of the pipe";
  EXPECT_EQ(ReadFileText(file_), sent);
}

TEST_F(TyvoDmesg, AWrongPipeNameGivesNoLines) {
  Configure(3145728, 30);
  // No Accept here: nothing connects to this pipe, so it would block for good.
  ComPipe pipe(pipe_name_ + L"-other");
  ASSERT_TRUE(pipe.Made());
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(ReadFileText(file_), "");
}

TEST_F(TyvoDmesg, TakesUpThePipeAgainAfterItBroke) {
  Configure(3145728, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  std::string sent;
  for (int round = 0; round < 2; ++round) {
    // The name can be served again because the last round closed its only instance. The capture is
    // started once, before the loop, so it has to find the new pipe by itself.
    ComPipe pipe(pipe_name_);
    ASSERT_TRUE(pipe.Made());
    ASSERT_TRUE(pipe.Accept());
    const std::string lines = Lines(round * 10, 10);
    ASSERT_TRUE(pipe.Send(lines));
    sent += lines;
    pipe.Close();  // the guest powered off
    // The capture is still running, so the file is polled until the text of all rounds so far is
    // there.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileText(file_) == sent; }, 5s)) << round;
  }
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(ReadFileText(file_), sent);
}

struct RotationCase {
  const char* name;
  uint32_t max_size;
  uint32_t max_count;
  int lines;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class TyvoDmesgRotation : public TyvoDmesg, public testing::WithParamInterface<RotationCase> {};

// Every generation holds whole lines within the size; read oldest first they
// are what was sent, minus the oldest lines when generations were dropped.
TEST_P(TyvoDmesgRotation, KeepsWholeLinesWithinTheSizeAndTheCount) {
  const RotationCase& c = GetParam();
  Configure(c.max_size, c.max_count);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ComPipe pipe(pipe_name_);
  ASSERT_TRUE(pipe.Made());
  ASSERT_TRUE(pipe.Accept());
  const std::string sent = Lines(1, c.lines);
  ASSERT_TRUE(pipe.Send(sent));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);

  // The count includes the current file: with 3 there may be the plain file, .1 and .2, but no .3.
  EXPECT_FALSE(FileExists(Rotated(static_cast<int>(c.max_count))));
  for (uint32_t k = 0; k < c.max_count; ++k) {
    const std::string part = ReadFileText(k == 0 ? file_ : Rotated(static_cast<int>(k)));
    EXPECT_LE(part.size(), c.max_size) << k;
    if (!part.empty()) {
      EXPECT_EQ(part.back(), '\n') << k;
    }
  }
  const std::string kept = ReadRotatedLog(file_, c.max_count);
  ASSERT_FALSE(kept.empty());
  ASSERT_LE(kept.size(), sent.size());
  // Takes as many bytes from the end of what was sent as were kept, so a gap or a changed byte
  // anywhere in the kept part fails.
  EXPECT_EQ(sent.substr(sent.size() - kept.size()), kept) << "a tail of what was sent";
  // The byte just before the kept part must end a line. If nothing was dropped there is no such
  // byte, and the first condition keeps the index from wrapping below zero.
  EXPECT_TRUE(kept.size() == sent.size() || sent[sent.size() - kept.size() - 1] == '\n')
      << "it starts at a line";
}

// Lines(1, 300) is 15192 bytes and needs at least 8 files of 2048, so 30 files keep it all, while
// 3 hold at most 6144 bytes and must drop the oldest. The 100 lines of the last case are 4982
// bytes for a single file of 1024.
INSTANTIATE_TEST_SUITE_P(
    Tyvo, TyvoDmesgRotation,
    testing::Values(RotationCase{"EveryGenerationKept", 2048, 30, 300},
                    RotationCase{"OldestGenerationsDropped", 2048, 3, 300},
                    RotationCase{"OneFileStartsAfresh", 1024, 1, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TyvoDmesg, EveryGenerationKeptIsByteForByteWhatWasSent) {
  Configure(2048, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ComPipe pipe(pipe_name_);
  ASSERT_TRUE(pipe.Made());
  ASSERT_TRUE(pipe.Accept());
  const std::string sent = Lines(1, 300);
  ASSERT_TRUE(pipe.Send(sent));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  // Shows that the log did rotate, so the comparison below really joins several files.
  EXPECT_TRUE(FileExists(Rotated(3)));
  EXPECT_EQ(ReadRotatedLog(file_, 30), sent);
}

TEST_F(TyvoDmesg, FileThatCannotBeOpenedFailsTheStart) {
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg_), 0);
  ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg_, pipe_name_.c_str()), 0);
  std::wstring missing = sandbox_.Dir() + L"no\\such\\dir\\dmesg.log";
  ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, missing.c_str()), 0);
  // The start itself reports the plain Win32 code, before any pipe exists, so the file is opened
  // there and not when the first line arrives.
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), kTyvoErrorInvalidState) << "it never ran";
}

TEST_F(TyvoDmesg, FreeingARunningCaptureEndsIt) {
  Configure(3145728, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ComPipe pipe(pipe_name_);
  ASSERT_TRUE(pipe.Made());
  ASSERT_TRUE(pipe.Accept());
  ASSERT_TRUE(pipe.Send(Lines(1, 5)));
  // Freed without a stop: the call must still end the capture, release the pipe and leave all it
  // had read in the file.
  ASSERT_EQ(api_.TyvoFreeHcsVmDmesg(dmesg_), 0);
  EXPECT_FALSE(pipe.Send(Lines(6, 5)));
  EXPECT_EQ(ReadFileText(file_), Lines(1, 5));
}

}  // namespace
