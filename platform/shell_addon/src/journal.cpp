/*
 * Hands each journal line to the shared JSON line writer.
 */
#include "journal.h"

#include "winutil/json_journal.h"

namespace shell_addon {

void Journal(nlohmann::json line) {
  winutil::AppendJsonLine(L"PIVORA_SHELL_ADDON_JOURNAL", std::move(line));
}

}  // namespace shell_addon
