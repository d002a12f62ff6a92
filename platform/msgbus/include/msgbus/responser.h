#pragma once

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "msgbus/ids.h"

namespace ipc {

// One query handler: the library calls it with the query's payload on one of
// its own threads and sends the returned value back as the answer. Several
// handlers (of the same or different ids) may run at the same time. An
// exception leaving the handler is caught and answered as an error
// (IpcQuerier::Code::kHandlerFailed at the querier).
class Responser {
 public:
  using Handler = std::function<nlohmann::json(const nlohmann::json&)>;

  Responser(QueryId id, Handler handler) : id_(id), handler_(std::move(handler)) {}

  QueryId GetId() const { return id_; }
  const Handler& GetHandler() const { return handler_; }

 private:
  QueryId id_;
  Handler handler_;
};

// The process-wide set of query handlers, from IpcManager::QueryResponser().
class IpcQueryResponser {
 public:
  virtual ~IpcQueryResponser() = default;

  // Keeps a copy of the id and the handler. False (and a log line) for an
  // empty handler or an id that already has one. Registration works before
  // and after IpcManager::Initialize; UnInitialize drops every registration.
  virtual bool Register(const Responser& responser) = 0;
};

}  // namespace ipc
