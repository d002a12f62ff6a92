/*
 * One atomic flag for the whole process, readable without a lock.
 */
#include "common/system_shutting_down.h"

std::atomic<bool> g_system_shutting_down{false};
