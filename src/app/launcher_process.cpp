/*
 * Gives the shared launcher handle its single definition, null at start.
 */
#include "app/launcher_process.h"

UniqueHandle g_launcher_process;
