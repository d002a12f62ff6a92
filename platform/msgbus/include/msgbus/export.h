/*
 * Exports the library's symbols when MSGBUS_BUILD is defined, otherwise imports them.
 */
#pragma once

#ifdef MSGBUS_BUILD
#define MSGBUS_API __declspec(dllexport)
#else
#define MSGBUS_API __declspec(dllimport)
#endif
