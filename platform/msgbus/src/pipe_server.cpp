/*
 * Serves a named pipe with one listener thread and one thread per connection. Start creates the
 * first instance and hands it to Listen, which accepts a client, creates the next instance, waits
 * for a free slot and passes the connected pipe to a worker. Workers run ServeConnection, then
 * mark themselves done for the listener to join. mutex_ guards the worker list, the active count
 * and the stopping flag; the stop event ends waits on handles, the flag ends the wait for a slot.
 */
#include "pipe_server.h"

#include <system_error>
#include <vector>

#include "connection.h"
#include "log.h"
#include "winutil/text.h"

namespace msgbus {
namespace {

constexpr DWORD kPipeBufferBytes = 64 * 1024;
// Pause before retrying after a failed accept, so that a persistent error
// cannot spin the listener.
constexpr DWORD kRetryPauseMs = 50;

// Set by the listener and the workers on entry, so calls that would join these threads can tell
// they are running on one of them.
thread_local bool t_on_server_thread = false;

}  // namespace

bool PipeServer::OnServerThread() { return t_on_server_thread; }

std::unique_ptr<PipeServer> PipeServer::Start(ServerSettings settings,
                                              std::shared_ptr<HandlerRegistry> registry) {
  auto security = PipeSecurity::ForCurrentUser();
  if (!security) return nullptr;
  winutil::UniqueHandle stop_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event) {
    Log(LogLevel::kError, "cannot create the stop event (error {})", GetLastError());
    return nullptr;
  }
  std::unique_ptr<PipeServer> server(new PipeServer(std::move(settings), std::move(registry),
                                                    std::move(*security), std::move(stop_event)));
  const std::string name = winutil::WideToUtf8(server->settings_.pipe_name);
  // Asking for the first instance makes creation fail if the name already exists, instead of
  // joining another server's pipe.
  winutil::UniqueHandle first = server->CreateInstance(true);
  if (!first) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
      Log(LogLevel::kError, "pipe {} is already served by someone else (error {})", name, error);
    } else {
      Log(LogLevel::kError, "cannot create pipe {} (error {})", name, error);
    }
    return nullptr;
  }
  // The first-instance flag is not enforced everywhere: count the instances
  // too, so that a name somebody else holds is never shared.
  DWORD instances = 0;
  if (GetNamedPipeHandleStateW(first.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
      instances > 1) {
    Log(LogLevel::kError, "pipe {} is already served by someone else ({} instances)", name,
        instances);
    return nullptr;
  }
  try {
    server->listener_ = std::thread(&PipeServer::Listen, server.get(), std::move(first));
  } catch (const std::system_error& e) {
    Log(LogLevel::kError, "cannot start the listener of {}: {}", name, e.what());
    return nullptr;
  }
  Log(LogLevel::kInfo, "serving {}", name);
  return server;
}

PipeServer::PipeServer(ServerSettings settings, std::shared_ptr<HandlerRegistry> registry,
                       PipeSecurity security, winutil::UniqueHandle stop_event)
    : settings_(std::move(settings)),
      registry_(std::move(registry)),
      security_(std::move(security)),
      stop_event_(std::move(stop_event)) {}

PipeServer::~PipeServer() {
  // Both signals are needed: the event reaches the listener's and connections' handle waits, while
  // a listener blocked in WaitForSlot sees only stopping_.
  SetEvent(stop_event_.get());
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slot_freed_.notify_all();
  // The listener is joined before the workers are collected, since it is the thread that adds
  // them.
  if (listener_.joinable()) listener_.join();
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the joins run without the mutex, which a finishing worker needs.
    // Swapping a list leaves its nodes in place, so the workers' own Worker pointers stay valid.
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  Log(LogLevel::kInfo, "stopped serving {}", winutil::WideToUtf8(settings_.pipe_name));
}

winutil::UniqueHandle PipeServer::CreateInstance(bool first) {
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode =
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  return winutil::UniqueHandle(CreateNamedPipeW(settings_.pipe_name.c_str(), open_mode, pipe_mode,
                                                PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes,
                                                kPipeBufferBytes, 0, security_.Attributes()));
}

// Waits for a client on instance or for the stop event. The connect may finish at once, fail at
// once or stay pending, and only the pending case reaches the wait below.
PipeServer::AcceptResult PipeServer::Accept(HANDLE instance, HANDLE event) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  if (!ConnectNamedPipe(instance, &ov)) {
    const DWORD error = GetLastError();
    // ERROR_NO_DATA: a client came, wrote and closed before we looked; what
    // it wrote is still to be read.
    if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) return AcceptResult::kConnected;
    if (error != ERROR_IO_PENDING) {
      Log(LogLevel::kError, "ConnectNamedPipe failed (error {})", error);
      return AcceptResult::kFailed;
    }
  }
  const HANDLE waits[2] = {event, stop_event_.get()};
  const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (r != WAIT_OBJECT_0) CancelIoEx(instance, &ov);
  DWORD unused = 0;
  // Waits for completion even after the cancel: ov is on this stack frame, and the system may
  // write to it until the operation has ended.
  const bool connected = GetOverlappedResult(instance, &ov, &unused, TRUE) != FALSE;
  if (r != WAIT_OBJECT_0) return AcceptResult::kStopping;
  if (!connected) {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA) return AcceptResult::kConnected;
    Log(LogLevel::kError, "ConnectNamedPipe failed (error {})", error);
    return AcceptResult::kFailed;
  }
  return AcceptResult::kConnected;
}

// Owns the instance being listened on. A handed-on instance is replaced by next, or by a retry
// when next could not be made.
void PipeServer::Listen(winutil::UniqueHandle instance) {
  t_on_server_thread = true;
  winutil::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    Log(LogLevel::kError, "listener cannot create its event (error {})", GetLastError());
    return;
  }
  while (WaitForSingleObject(stop_event_.get(), 0) == WAIT_TIMEOUT) {
    const AcceptResult accepted = Accept(instance.get(), event.get());
    if (accepted == AcceptResult::kStopping) break;
    const bool connected = accepted == AcceptResult::kConnected;
    // The next instance exists before this one is handed on or dropped, so
    // the name is never free for somebody else to take.
    winutil::UniqueHandle next = CreateInstance(false);
    if (!next) {
      Log(LogLevel::kError, "cannot create another instance of {} (error {})",
          winutil::WideToUtf8(settings_.pipe_name), GetLastError());
    }
    if (connected) {
      // Finished threads are collected here, when another client arrives, so until then they stay
      // in the list.
      JoinFinished();
      // The connected client waits meanwhile; on stop, leaving the loop closes its pipe.
      if (!WaitForSlot()) break;
      Spawn(std::move(instance));
    } else {
      Sleep(kRetryPauseMs);
    }
    if (next) {
      instance = std::move(next);
    } else if (!connected) {
      // Keep the old instance: reset it for the next client.
      DisconnectNamedPipe(instance.get());
    } else {
      // Handed on and no new one: retry until one can be made.
      while (!instance && WaitForSingleObject(stop_event_.get(), kRetryPauseMs) == WAIT_TIMEOUT) {
        instance = CreateInstance(false);
      }
      if (!instance) break;
    }
  }
}

bool PipeServer::WaitForSlot() {
  std::unique_lock lock(mutex_);
  // With a maximum of 2 and two active workers this blocks until one ends and active_ drops to 1.
  // The slot can't be lost before Spawn, because only the listener raises the count.
  slot_freed_.wait(lock, [this] { return stopping_ || active_ < settings_.max_connections; });
  return !stopping_;
}

void PipeServer::Spawn(winutil::UniqueHandle pipe) {
  std::lock_guard lock(mutex_);
  // The thread keeps this address, which a list doesn't change when other workers are added or
  // removed.
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread(&PipeServer::RunWorker, this, &worker, std::move(pipe));
    // Counted while the mutex is still held; a worker that ends at once must take the same mutex
    // to decrement, so active_ can't drop below zero.
    ++active_;
  } catch (const std::system_error& e) {
    Log(LogLevel::kError, "cannot start a connection thread: {}", e.what());
    // Removes the entry that has no thread, so that nobody tries to join it.
    workers_.pop_back();
  }
}

void PipeServer::RunWorker(Worker* worker, winutil::UniqueHandle pipe) {
  t_on_server_thread = true;
  // The stream lives only for this if statement, so the connection is over before the slot is
  // given back.
  if (auto stream = PipeStream::Make(std::move(pipe))) {
    ServeConnection(*stream, *registry_,
                    ConnectionLimits{settings_.idle_timeout, settings_.frame_timeout},
                    stop_event_.get());
  } else {
    Log(LogLevel::kError, "connection dropped: no event for its I/O (error {})", GetLastError());
  }
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex as the thread's last use of its Worker, which JoinFinished may move to
    // another list from here on.
    worker->done = true;
    --active_;
  }
  // One wake-up is enough, as the listener is the only thread that waits for a slot.
  slot_freed_.notify_one();
}

void PipeServer::JoinFinished() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Taken before the splice, after which it belongs to the other list and can't lead on
      // through workers_.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  // These threads have nothing left but to notify and return, so the joins are short; they run
  // outside the mutex so that other workers aren't held up.
  for (Worker& w : finished) w.thread.join();
}

}  // namespace msgbus
