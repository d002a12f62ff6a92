/*
 * Copies the counters one at a time, so a snapshot taken during reports may mix slightly different
 * moments.
 */
#include "sdk_counters.h"

namespace lumet {

SpoolStats SdkCounters::Snapshot() const {
  SpoolStats stats;
  stats.reported = reported.load();
  stats.dropped = dropped.load();
  stats.written = written.load();
  stats.lost = lost.load();
  stats.getter_errors = getter_errors.load();
  stats.rotations = rotations.load();
  stats.internal_errors = internal_errors.load();
  return stats;
}

}  // namespace lumet
