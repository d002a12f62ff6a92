#pragma once

// corelib's exported functions report failure through their results and do
// not throw; the only exceptions that can leave them are std::bad_alloc when
// memory runs out and std::system_error when the first cclog::instance() call
// cannot start the logger's thread.

#ifdef CORELIB_BUILD
#define CORELIB_API __declspec(dllexport)
#else
#define CORELIB_API __declspec(dllimport)
#endif
