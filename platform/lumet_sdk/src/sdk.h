#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lumet_sdk/lumet_client.h"
#include "sdk_counters.h"
#include "session.h"
#include "spool_writer.h"

namespace lumet {

// The SDK's process-wide state: the current session, if any, and the counters.
// Never destroyed, so a thread still running at process exit finds it intact.
class Sdk {
 public:
  static Sdk& Instance();

  void Init(const LumetConfig& config);
  void Uninit();
  void SetCommonParams(const CommonParams& params);
  void SetGetters(const CommonParamGetters& getters);
  void Report(const std::string& event, const std::map<std::string, std::string>& params,
              Lumet::RequestPriority priority, const std::string& extra);

  SpoolStats Stats() const;
  std::string SpoolPath();
  bool Flush();
  void SetSpoolLimits(SpoolLimits limits);
  void CountInternalError();

 private:
  Sdk() = default;
  std::shared_ptr<Session> Current();
  SpoolLimits EffectiveLimits();

  SdkCounters counters_;

  // Serialises InitSDK and UninitSDK; taken before mutex_.
  std::mutex lifecycle_mutex_;
  std::mutex mutex_;
  std::shared_ptr<Session> session_;  // guarded by mutex_
  SpoolLimits limit_override_;        // guarded by mutex_
};

}  // namespace lumet
