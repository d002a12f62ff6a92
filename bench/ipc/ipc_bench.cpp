// Prints the round-trip times of a query through msgbus.dll (client, pipe,
// handler, reply) next to a bare named-pipe echo of the same number of bytes,
// measured in the same run, interleaved in rounds so that drift hits both.
//   ipc_bench [round trips per side, default 4000]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "figure_line.h"
#include "msgbus/msgbus.h"
#include "winutil/unique_handle.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using winutil::UniqueHandle;

// This process both serves and queries this client type, so the whole round trip stays within one
// process, as it does for the bare echo.
constexpr auto kBenchType = static_cast<ipc::ClientType>(990100);
constexpr auto kEcho = static_cast<ipc::QueryId>(81001);
constexpr int kRounds = 8;
constexpr int kWarmUp = 200;

// The size of the library's request frame for the same query, so that both
// sides move as many bytes.
size_t RequestBytes() {
  // Only the length is used; the text is never sent. The 64 characters and 4 more bytes make 68,
  // and any four-digit seq gives the same size.
  const std::string body = R"({"kind":"query","seq":1000,"id":81001,"from":990100,"payload":0})";
  return 4 + body.size();
}

// A read from a byte-mode pipe may return less than was asked for, so it repeats until all n bytes
// are there. A failed or empty read, as when the other end closes, gives false.
bool ReadExact(HANDLE pipe, char* data, DWORD n) {
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, data, n, &got, nullptr) || got == 0) return false;
    data += got;
    n -= got;
  }
  return true;
}

// The baseline: one blocking write and one blocking read per side.
class BareEcho {
 public:
  // The pipe is created in the initialiser list, before the thread starts and the client opens it
  // by name, so the name already exists by then.
  explicit BareEcho(size_t bytes)
      : name_(L"\\\\.\\pipe\\pivora-bench-echo-" + std::to_wstring(GetCurrentProcessId())),
        buffer_(bytes, 'x'),
        server_pipe_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                      65536, 0, nullptr)) {
    server_ = std::thread([this, bytes] {
      // The result is not checked: if the client opened the pipe first, the call reports
      // ERROR_PIPE_CONNECTED although the connection is ready to use.
      ConnectNamedPipe(server_pipe_.get(), nullptr);
      std::string in(bytes, '\0');
      DWORD n = 0;
      while (ReadExact(server_pipe_.get(), in.data(), static_cast<DWORD>(bytes)) &&
             WriteFile(server_pipe_.get(), in.data(), static_cast<DWORD>(bytes), &n, nullptr)) {
      }
    });
    // Held through a pointer so that the destructor can close the client's end before it joins the
    // server thread.
    client_ = std::make_unique<UniqueHandle>(CreateFileW(
        name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  ~BareEcho() {
    client_.reset();  // ends the server's read loop
    server_.join();
  }
  bool Ok() const { return static_cast<bool>(*client_); }

  // The echo is read back into the buffer it was sent from, so each trip sends the same bytes
  // again.
  bool RoundTrip() {
    DWORD n = 0;
    return WriteFile(client_->get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &n,
                     nullptr) &&
           ReadExact(client_->get(), buffer_.data(), static_cast<DWORD>(buffer_.size()));
  }

 private:
  // Members are initialised in this order, and creating the pipe needs the name, so name_ has to
  // stay ahead of server_pipe_.
  std::wstring name_;
  std::string buffer_;
  UniqueHandle server_pipe_;
  std::thread server_;
  std::unique_ptr<UniqueHandle> client_;
};

bool LibraryRoundTrip() {
  // The payload 0 is the one counted in RequestBytes. The handler returns it unchanged, so a reply
  // other than 0 counts as a failure.
  const auto [code, reply] =
      ipc::IpcQuerier::QueryImpl(kBenchType, kEcho, 0, 5000, std::nullopt, std::nullopt);
  return code == ipc::IpcQuerier::Code::kOk && reply == 0;
}

struct Figures {
  double p50, p99, mean;
};

Figures Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  // The index is rounded down, with no interpolation: for 4000 samples, p99 is 0.99 * 3999 =
  // 3959.01, so element 3959 of the sorted list. The series must not be empty.
  const auto at = [&](double q) { return us[static_cast<size_t>(q * (us.size() - 1))]; };
  return {at(0.50), at(0.99), sum / us.size()};
}

// Appends to the series, so the rounds of one side add up in one vector. It stops at the first
// failure, and storing a sample falls outside the measured time.
template <typename Fn>
bool Measure(Fn&& round_trip, int count, std::vector<double>& out) {
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!round_trip()) return false;
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The lower limit gives each round at least one trip, even when the argument is no number and
  // atoi returns 0.
  const int total = argc > 1 ? std::max(kRounds, std::atoi(argv[1])) : 4000;
  // The remainder is dropped: 4005 makes 500 per round and 4000 in all, which is why the heading
  // prints the product and not the argument.
  const int per_round = total / kRounds;
  // The process id keeps the names of runs at the same time apart. It is set before the bus
  // manager is first used.
  const std::wstring ns = L"bench" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", ns.c_str());

  auto* manager = ipc::IpcManager::Instance();
  manager->QueryResponser()->Register(ipc::Responser(kEcho, [](const json& p) { return p; }));
  if (!manager->Initialize(kBenchType)) {
    std::fprintf(stderr, "cannot serve the bench pipe\n");
    return 1;
  }
  BareEcho bare(RequestBytes());
  if (!bare.Ok()) {
    std::fprintf(stderr, "cannot open the bare echo pipe\n");
    return 1;
  }

  std::vector<double> bare_us;
  std::vector<double> library_us;
  std::vector<double> discard;
  // The warm-up trips go into a vector that is never summarised, so first-use costs stay out of
  // the figures.
  bool ok = Measure([&] { return bare.RoundTrip(); }, kWarmUp, discard) &&
            Measure(LibraryRoundTrip, kWarmUp, discard);
  for (int r = 0; ok && r < kRounds; ++r) {
    ok = Measure([&] { return bare.RoundTrip(); }, per_round, bare_us) &&
         Measure(LibraryRoundTrip, per_round, library_us);
  }
  // Comes before the check, so the bus is shut down after a failed round trip as well.
  manager->UnInitialize();
  if (!ok) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }

  const Figures b = Summarise(bare_us);
  const Figures l = Summarise(library_us);
  std::printf("ipc round trip, %d per side, %zu-byte request\n", per_round * kRounds,
              RequestBytes());
  std::printf("%-22s %10s %10s %10s\n", "", "p50 us", "p99 us", "mean us");
  std::printf("%-22s %10.1f %10.1f %10.1f\n", "bare pipe echo", b.p50, b.p99, b.mean);
  std::printf("%-22s %10.1f %10.1f %10.1f\n", "msgbus query", l.p50, l.p99, l.mean);
  std::printf("%-22s %10.2f %10.2f %10.2f\n", "ratio msgbus/bare", l.p50 / b.p50, l.p99 / b.p99,
              l.mean / b.mean);
  bench::PrintFigureLine("ipc: query round trip p50", l.p50, "us", "bare pipe echo", b.p50);
  bench::PrintFigureLine("ipc: query round trip p99", l.p99, "us", "bare pipe echo", b.p99);
  return 0;
}
