#include "telemetry/ilvent_morsk_guid.h"

#include <mutex>

#include "common/device_guid.h"
#include "common/ilvent_morsk/ilvent_morsk.h"
#include "common/thread_annotations.h"
#include "telemetry/guarded_getter.h"

namespace param {
namespace {

struct I36Cache {
  std::mutex mutex;
  std::string id PIVORA_GUARDED_BY(mutex);  // empty until the SDK gave one
};

std::string Empty() { return std::string(); }

}  // namespace

std::string GetCachedI36() {
  // Never destroyed: the SDK may call its getters while the process exits.
  static I36Cache* const cache = new I36Cache();
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (cache->id.empty()) cache->id = ilvent_morsk::IlventMorsk::GetI36();
  return cache->id;
}

void InitIlventMorskGuid(CommonParamGetters& getters) {
  getters["A3"] = Guarded(GetDeviceGuid, "");
  getters["i36"] = Guarded(GetCachedI36, "");
  getters["guid"] = Guarded(GetDeviceGuid, "");
  getters["morsk40"] = Guarded(Empty, "");
  getters["morsk32"] = Guarded(Empty, "");
}

}  // namespace param
