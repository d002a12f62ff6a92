#pragma once

#include <cstdint>

namespace ovm {

// Loads tyvo.dll from `dir` and fetches every export into the process-wide
// table, in the library's fetch order; false (after an error line) when the
// library cannot be loaded or an export is missing. Once, on the main
// thread, before any other thread uses the table.
bool LoadTyvo(const wchar_t* dir);

// Callbacks handed to the library; it may call them on any of its threads.
// A log line of level 1 to 3 keeps its level, any other value is debug.
void OnTyvoLog(uint32_t level, const wchar_t* text);
// Sends the "tyvo_report" event with the code and text, then logs them.
void OnTyvoReport(uint32_t code, const wchar_t* text);

}  // namespace ovm
