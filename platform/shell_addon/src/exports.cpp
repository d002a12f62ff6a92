// shell_addon.dll: the crash agent. CreateYarrikAgent hands out the one agent
// of the process (see agent.h); the variant built with
// SHELL_ADDON_NULL_AGENT hands out none, the one built with
// SHELL_ADDON_INIT_FAILS refuses every init record.
#include "agent.h"
#include "journal.h"

extern "C" __declspec(dllexport) shell_addon::Agent* CreateYarrikAgent() {
#ifdef SHELL_ADDON_NULL_AGENT
  shell_addon::Journal({{"call", "CreateYarrikAgent"}, {"agent", false}});
  return nullptr;
#else
  shell_addon::Journal({{"call", "CreateYarrikAgent"}, {"agent", true}});
  return &shell_addon::Agent::Instance();
#endif
}
