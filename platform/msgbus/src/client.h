#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame.h"
#include "msgbus/querier.h"
#include "pipe_stream.h"

namespace msgbus {

using TransportCode = ipc::IpcQuerier::Code;

// Idle client connections per pipe name, reused by later queries.
class ConnectionPool {
 public:
  static ConnectionPool& Instance();

  // An idle connection to the pipe, or null.
  std::unique_ptr<PipeStream> Take(const std::wstring& pipe_name);
  void Put(const std::wstring& pipe_name, std::unique_ptr<PipeStream> stream);
  void Clear();

 private:
  struct Idle {
    std::unique_ptr<PipeStream> stream;
    Clock::time_point since;
  };

  std::mutex mutex_;
  std::map<std::wstring, std::vector<Idle>> idle_;  // guarded by mutex_
};

struct Exchange {
  TransportCode code = TransportCode::kOk;
  Frame answer;  // valid when code is kOk: a reply, ack or error frame
};

struct ExchangeOptions {
  Clock::time_point deadline;
  bool wait_for_peer = false;
  bool pooled = true;       // take and return a pooled connection
  bool want_answer = true;  // false: done once the request is written
};

// Sends one request frame with sequence number seq to the pipe and reads the
// answer that carries the same number.
Exchange SendRequest(const std::wstring& pipe_name, const std::string& request, uint64_t seq,
                     const ExchangeOptions& options);

// A fresh sequence number for a request of this process.
uint64_t NextSeq();

// A deadline that many milliseconds from now (capped at about 24 days).
Clock::time_point DeadlineAfter(uint64_t timeout_ms);

}  // namespace msgbus
