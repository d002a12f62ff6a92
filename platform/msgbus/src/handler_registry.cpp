/*
 * Keeps query and message handlers in two maps keyed by 32-bit id, so one id may have a handler of
 * each sort. Registration stores a shared copy of the handler, and lookup hands out another
 * reference to it. One mutex guards both maps but is released before the caller runs what it
 * found.
 */
#include "handler_registry.h"

#include "log.h"

namespace msgbus {
namespace {

template <typename Handler>
bool Insert(std::map<int32_t, std::shared_ptr<const Handler>>& map, int32_t id,
            const Handler& handler, const char* what) {
  if (!handler) {
    Log(LogLevel::kError, "refused an empty {} handler for id {}", what, id);
    return false;
  }
  // emplace leaves an existing entry alone, so the first registration of an id wins and the second
  // returns false.
  if (!map.emplace(id, std::make_shared<const Handler>(handler)).second) {
    Log(LogLevel::kError, "refused a second {} handler for id {}", what, id);
    return false;
  }
  return true;
}

template <typename Handler>
std::shared_ptr<const Handler> Find(const std::map<int32_t, std::shared_ptr<const Handler>>& map,
                                    int32_t id) {
  // Copying the pointer under the caller's lock is what keeps the handler alive if Clear drops the
  // map's reference right afterwards.
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

bool HandlerRegistry::Register(const ipc::Responser& responser) {
  std::lock_guard lock(mutex_);
  return Insert(queries_, static_cast<int32_t>(responser.GetId()), responser.GetHandler(), "query");
}

bool HandlerRegistry::Register(const ipc::Receiver& receiver) {
  std::lock_guard lock(mutex_);
  return Insert(messages_, static_cast<int32_t>(receiver.GetId()), receiver.GetHandler(),
                "message");
}

std::shared_ptr<const HandlerRegistry::QueryHandler> HandlerRegistry::FindQuery(int32_t id) const {
  std::lock_guard lock(mutex_);
  return Find(queries_, id);
}

std::shared_ptr<const HandlerRegistry::MessageHandler> HandlerRegistry::FindMessage(
    int32_t id) const {
  std::lock_guard lock(mutex_);
  return Find(messages_, id);
}

void HandlerRegistry::Clear() {
  std::lock_guard lock(mutex_);
  queries_.clear();
  messages_.clear();
}

}  // namespace msgbus
