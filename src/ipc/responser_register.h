#pragma once

namespace ipc::responser_register {

// Registers one responder per query of Queries() with the IPC library, in the
// table's order; stops at the first refusal. Must run before the IPC library
// is initialised so no query finds its id missing.
//
// A responder runs on a thread of the IPC library: it hands its job to the
// main loop, waits for it and answers the job's result as a JSON integer (-1
// when the wait failed), logging as its row says.
bool RegisterAll();

}  // namespace ipc::responser_register
