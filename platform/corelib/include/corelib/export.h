#pragma once

// corelib's exported functions report failure through their results and do
// not throw; the only exception that can leave them is std::bad_alloc when
// memory runs out.

#ifdef CORELIB_BUILD
#define CORELIB_API __declspec(dllexport)
#else
#define CORELIB_API __declspec(dllimport)
#endif
