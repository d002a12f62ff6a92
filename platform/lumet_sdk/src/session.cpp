/*
 * Carries reports from the calling threads to the spool file. Report formats a line and appends it
 * to pending_ under mutex_; WritePending swaps the whole buffer out and hands it to the writer
 * under writer_mutex_. The flusher thread, Flush and Close all write through WritePending, which
 * keeps batches in order. Once closed_ is set no line can be added, so the last write in Close
 * leaves nothing behind.
 */
#include "session.h"

#include <windows.h>

#include <algorithm>

#include "app_key_hash.h"
#include "event_line.h"
#include "json_text.h"
#include "utc_timestamp.h"
#include "winutil/text.h"

namespace lumet {
namespace {

// Pending bytes that wake the flusher before its interval is up.
constexpr size_t kWakeBytes = 256 * 1024;

// Computed once per session, since these members are the same in each of its lines.
std::string IdentityJson(const LumetConfig& config) {
  std::string json = "\"app_key_hash\":";
  AppendJsonString(json, AppKeyHash(config.app_key));
  json += ",\"channel\":";
  AppendJsonString(json, config.channel);
  json += ",\"user_id\":";
  AppendJsonString(json, config.user_id);
  json += ",\"device_id\":";
  AppendJsonString(json, config.device_id);
  json += ",\"pid\":" + std::to_string(GetCurrentProcessId());
  return json;
}

}  // namespace

Session::Session(const LumetConfig& config, SpoolLimits limits, SdkCounters& counters)
    : debug_mode_(config.debug_mode),
      spool_active_(config.spool_enabled && !config.data_dir.empty()),
      flush_interval_(std::max(config.flush_interval_ms, 0)),
      identity_json_(IdentityJson(config)),
      counters_(counters),
      common_json_(std::make_shared<const std::string>("{}")),
      getters_(std::make_shared<const CommonParamGetters>()) {
  if (!spool_active_) return;
  // A directory that is not valid UTF-8 names no place: nothing is spooled.
  const bool valid_directory = winutil::IsValidUtf8(config.data_dir);
  writer_.emplace(valid_directory ? winutil::Utf8ToWide(config.data_dir) : std::wstring(), limits);
  if (valid_directory) spool_path_ = winutil::WideToUtf8(writer_->FilePath(0));
  // Started last, because the thread uses the writer and the other members straight away.
  flusher_ = std::thread([this] { FlushLoop(); });
}

Session::~Session() { Close(); }

// The JSON is built before locking, so reports are held up only for a pointer swap. A report
// already under way keeps the old text through its own shared pointer.
void Session::SetCommonParams(const CommonParams& params) {
  std::string text;
  AppendJsonObject(text, params);
  auto json = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mutex_);
  common_json_ = std::move(json);
}

void Session::SetGetters(const CommonParamGetters& getters) {
  auto copy = std::make_shared<const CommonParamGetters>(getters);
  std::lock_guard lock(mutex_);
  getters_ = std::move(copy);
}

bool Session::Report(const std::string& event, const std::map<std::string, std::string>& params,
                     Lumet::RequestPriority priority, const std::string& extra) {
  std::shared_ptr<const std::string> common_json;
  std::shared_ptr<const CommonParamGetters> getters;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    common_json = common_json_;
    getters = getters_;
  }
  // With neither spool nor debug output the report still counts as accepted, but the getters are
  // not called.
  if (!spool_active_ && !debug_mode_) return true;

  // Getters run here, outside every lock: they may be slow or call back.
  const std::string body = EventLineBody(event, params, priority, extra, *common_json, *getters,
                                         identity_json_, counters_.getter_errors);
  std::string head;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Checked again because Close may have run while the getters did; a line added after its final
    // write would never reach the file.
    if (closed_) return false;
    // Numbering and appending share one lock, so sequence numbers rise in queue order. fetch_add
    // returns the old value, hence the + 1: the first line gets 1.
    head = EventLineHead(counters_.last_seq.fetch_add(1) + 1, UtcTimestampNow());
    if (spool_active_) {
      pending_ += head;
      pending_ += body;
      wake = flush_interval_.count() == 0 || pending_.size() >= kWakeBytes;
    }
  }
  if (wake) wake_.notify_one();
  if (debug_mode_) {
    const std::string line = "[LumetSdk] " + head + body;
    if (winutil::IsValidUtf8(line)) OutputDebugStringW(winutil::Utf8ToWide(line).c_str());
  }
  return true;
}

void Session::FlushLoop() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (flush_interval_.count() == 0) {
      wake_.wait(lock, [this] { return closed_ || !pending_.empty(); });
    } else {
      // Also returns when the interval runs out with the condition still false; that is the normal
      // periodic write, and an empty buffer is then harmless.
      wake_.wait_for(lock, flush_interval_,
                     [this] { return closed_ || pending_.size() >= kWakeBytes; });
    }
    // WritePending takes writer_mutex_ and then mutex_, so keeping mutex_ here would deadlock.
    lock.unlock();
    WritePending();
    lock.lock();
  }
}

bool Session::WritePending() {
  std::lock_guard writer_lock(writer_mutex_);
  std::string batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties pending_ at once, so reporters can go on queueing during the slow file
    // write.
    batch.swap(pending_);
  }
  if (batch.empty() || !writer_) return true;
  const SpoolWriteResult result = writer_->Append(batch);
  counters_.written.fetch_add(result.written);
  counters_.lost.fetch_add(result.lost);
  counters_.rotations.fetch_add(result.rotations);
  return result.lost == 0;
}

bool Session::Flush() { return WritePending(); }

// The order matters: refuse new lines, stop the flusher, write the rest, then close the writer. A
// repeated call, such as the destructor's after an explicit Close, finds no thread to join and
// nothing pending.
void Session::Close() {
  std::lock_guard close_lock(close_mutex_);
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  WritePending();
  std::lock_guard writer_lock(writer_mutex_);
  if (writer_) writer_->Close();
}

std::string Session::SpoolPath() const { return spool_path_; }

}  // namespace lumet
