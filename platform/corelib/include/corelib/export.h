#pragma once

#ifdef CORELIB_BUILD
#define CORELIB_API __declspec(dllexport)
#else
#define CORELIB_API __declspec(dllimport)
#endif
