#pragma once

// Read-back and tuning of the telemetry SDK for tests and support tools.
//
// Spool: each report is one JSON line in "<data_dir>\lumet_spool.jsonl"; when a
// line would take that file past the size cap, it is renamed to
// "lumet_spool.1.jsonl" (older ones move up: .1 -> .2 ...) and a new file is
// started, so at most `max_files` files exist, the current one included. A line
// is never split across files; a single line larger than the cap gets a file of
// its own.

#include <cstdint>
#include <string>

#include "lumet_sdk/lumet_client.h"

namespace lumet {

inline constexpr char kSpoolFileName[] = "lumet_spool.jsonl";
inline constexpr uint64_t kDefaultSpoolFileBytes = 4 * 1024 * 1024;
inline constexpr uint32_t kDefaultSpoolFiles = 3;

// Read by InitSDK when SetSpoolLimits has set nothing: decimal values.
inline constexpr wchar_t kSpoolBytesVariable[] = L"LUMET_SPOOL_MAX_BYTES";
inline constexpr wchar_t kSpoolFilesVariable[] = L"LUMET_SPOOL_MAX_FILES";

// Value written for a getter that throws or gives text that is not UTF-8.
inline constexpr char kGetterErrorMarker[] = "<getter-error>";

// Process-wide counters since the DLL was loaded.
struct SpoolStats {
  uint64_t reported = 0;       // reports accepted by an initialised SDK
  uint64_t dropped = 0;        // reports made before InitSDK, after UninitSDK or racing with it
  uint64_t written = 0;        // lines written to the spool
  uint64_t lost = 0;           // lines that could not be written (spool not writable)
  uint64_t getter_errors = 0;  // getter calls that gave the marker
  uint64_t rotations = 0;      // spool files rotated away
  uint64_t internal_errors = 0;  // calls that failed inside the SDK (out of memory, ...)
};

LUMET_API SpoolStats GetSpoolStats();

// UTF-8 path of the current spool file; empty while the SDK is not initialised
// or has no spool (empty data_dir, spool_enabled false).
LUMET_API std::string SpoolPath();

// Writes every pending line now; false when a line could not be written.
LUMET_API bool FlushSpool();

// Size cap and file count applied by the next InitSDK; 0 for either restores
// the environment variables' or the default value.
LUMET_API void SetSpoolLimits(uint64_t max_file_bytes, uint32_t max_files);

}  // namespace lumet
