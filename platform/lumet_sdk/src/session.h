#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lumet_sdk/lumet_client.h"
#include "sdk_counters.h"
#include "spool_writer.h"

namespace lumet {

// One InitSDK..UninitSDK span: the configuration, the common parameters, the
// lines waiting for the spool and the thread that writes them.
//
// Report builds its line on the calling thread (getters included) and only
// appends it to `pending_`; the flusher writes pending lines every flush
// interval, or sooner once enough bytes wait. Close writes everything left.
class Session {
 public:
  Session(const LumetConfig& config, SpoolLimits limits, SdkCounters& counters);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  void SetCommonParams(const CommonParams& params);
  void SetGetters(const CommonParamGetters& getters);

  // False when the session was closed before the line could be queued.
  bool Report(const std::string& event, const std::map<std::string, std::string>& params,
              Lumet::RequestPriority priority, const std::string& extra);

  bool Flush();
  void Close();

  // UTF-8; empty without a spool.
  std::string SpoolPath() const;

 private:
  void FlushLoop();
  bool WritePending();
  void StartFlusher();

  const bool debug_mode_;
  const bool spool_active_;
  const std::chrono::milliseconds flush_interval_;
  const std::string identity_json_;
  std::string spool_path_;  // set by the constructor only
  SdkCounters& counters_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;                                // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_
  std::shared_ptr<const std::string> common_json_;     // guarded by mutex_
  std::shared_ptr<const CommonParamGetters> getters_;  // guarded by mutex_

  // Taken before mutex_ so that batches reach the file in the order they left
  // `pending_`.
  std::mutex writer_mutex_;
  std::optional<SpoolWriter> writer_;  // guarded by writer_mutex_

  std::mutex close_mutex_;
  std::thread flusher_;  // guarded by close_mutex_
};

}  // namespace lumet
