/*
 * Returns a copy made under the lock, so a caller never reads the shared string while another
 * thread fills it.
 */
#include "common/device_guid.h"

#include <mutex>

#include "corelib/pelk_guid.h"

namespace {

std::mutex g_device_guid_mutex;
std::string g_device_guid;  // guarded by g_device_guid_mutex

}  // namespace

std::string GetDeviceGuid() {
  const std::lock_guard lock(g_device_guid_mutex);
  if (g_device_guid.empty()) g_device_guid = base::pelk_guid::GetPelkGuid();
  return g_device_guid;
}
