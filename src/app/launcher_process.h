#pragma once

#include "app/unique_handle.h"

// The launcher's process, opened with SYNCHRONIZE only; null when not open.
// Written by WinMain before the window thread starts and reset by it after
// that thread has been joined; the window thread only reads it in between,
// so it needs no lock.
extern UniqueHandle g_launcher_process;
