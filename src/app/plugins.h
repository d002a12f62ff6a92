#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

// Plug-ins loaded by LoadPlugins, in load order. Each exports "init", a
// function without arguments returning true when the plug-in is ready.
inline constexpr std::wstring_view kPluginFiles[] = {L"fault_agent.dll"};

// The GL relay server plug-in. Every field is null when the library did not
// load; a missing export leaves its own field null. The module stays loaded
// for the life of the process.
struct GlBridgeServerPlugin {
  using InitWithPortFn = bool (*)(uint16_t port);
  using StopFn = void (*)();

  HMODULE module_ = nullptr;
  FARPROC init_ = nullptr;
  InitWithPortFn init_with_port_ = nullptr;
  FARPROC report_ = nullptr;
  StopFn stop_ = nullptr;
};

// Loads every plug-in of kPluginFiles from dir and runs its init. False at the
// first one that does not load, lacks init or whose init fails; that one is
// unloaded again.
bool LoadPlugins(const wchar_t* dir);

// Loads glbridge_server.dll from dir and fetches its exports. Never throws.
GlBridgeServerPlugin LoadGlBridgeServer(const wchar_t* dir);
