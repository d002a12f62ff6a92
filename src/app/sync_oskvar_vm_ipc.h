#pragma once

// The start-up sync query to the launcher, waited for without a limit of its
// own (the query's time-out bounds it). True only when the launcher answered
// the result code 0.
bool SyncOskvarVmIpc();
