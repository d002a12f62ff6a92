#pragma once

// Read-back and tuning of the telemetry SDK for tests and support tools.
//
// Spool: each accepted report is one compact JSON line (UTF-8, '\n'-ended) in
// "<data_dir>\lumet_spool.jsonl", with the members
//   seq           rising per process, also across re-initialisations
//   ts            UTC "YYYY-MM-DDTHH:MM:SS.mmmZ", taken when the line is queued
//   event, priority, extra   as passed to Report
//   params        the report's parameters
//   common        the map of set_common_params
//   getters       every getter's value, taken by calling it once on the
//                 reporting thread during Report (kGetterErrorMarker when it
//                 throws or gives text that is not UTF-8)
//   app_key_hash  first 8 hex digits of the app key's SHA-256; the key itself
//                 is never written
//   channel, user_id, device_id   from the configuration
//   pid           the reporting process
// Other text that is not UTF-8 is written with U+FFFD in place of bad bytes.
//
// Lines are queued in memory and written by one flusher thread every
// flush_interval_ms (0 or less: as soon as a line waits), or sooner once
// 256 KiB wait; UninitSDK, a second InitSDK and FlushSpool write everything
// queued. A process that ends without UninitSDK loses what is still queued.
// Without a spool (spool_enabled false or data_dir empty) nothing is written
// and no thread runs. One process writes one data_dir at a time.
//
// Rotation: when a line would take the current file past the size cap, the
// file becomes "lumet_spool.1.jsonl" (older ones move up: .1 -> .2 ...) and a
// new one is started, so at most `max_files` files exist, the current one
// included. A line is never split; a line larger than the cap gets a file of
// its own. A file a writer left without a final newline is ended first.
//
// Debug mode: each line also goes to the debugger output, prefixed
// "[LumetSdk] ".
//
// Reports before InitSDK or after UninitSDK, and set_common_params or
// set_common_param_getters before InitSDK, are ignored (reports count as
// dropped). InitSDK clears both parameter maps.

#include <cstdint>
#include <string>

#include "lumet_sdk/lumet_client.h"

namespace lumet {

inline constexpr char kSpoolFileName[] = "lumet_spool.jsonl";
inline constexpr uint64_t kDefaultSpoolFileBytes = 4 * 1024 * 1024;
inline constexpr uint32_t kDefaultSpoolFiles = 3;
// Larger file counts are cut down to this.
inline constexpr uint32_t kMaxSpoolFiles = 1000;

// Read by InitSDK when SetSpoolLimits has set nothing: decimal values.
inline constexpr wchar_t kSpoolBytesVariable[] = L"LUMET_SPOOL_MAX_BYTES";
inline constexpr wchar_t kSpoolFilesVariable[] = L"LUMET_SPOOL_MAX_FILES";

// Value written for a getter that throws or gives text that is not UTF-8.
inline constexpr char kGetterErrorMarker[] = "<getter-error>";

// Process-wide counters since the DLL was loaded.
struct SpoolStats {
  uint64_t reported = 0;         // reports accepted by an initialised SDK
  uint64_t dropped = 0;          // reports made before InitSDK, after UninitSDK or racing with it
  uint64_t written = 0;          // lines written to the spool
  uint64_t lost = 0;             // lines that could not be written (spool not writable)
  uint64_t getter_errors = 0;    // getter calls that gave the marker
  uint64_t rotations = 0;        // spool files rotated away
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
