/*
 * Loads plug-in libraries in two ways. LoadPlugins goes through a fixed list and stops at the
 * first one that cannot be loaded or initialised. LoadGlBridgeServer calls nothing in its library:
 * it hands back the module with its entry points, and whatever was not found is null, so the
 * caller must check each pointer before using it.
 */
#include "app/plugins.h"

#include <shlwapi.h>

#include <exception>
#include <filesystem>
#include <string>

#include "common/win/handles.h"
#include "common/win/module_export.h"
#include "log/log_adapter.h"

namespace {

// LoadLibraryW, logging the failure with the load's own error code and
// whether the file is there at all.
HMODULE LoadLogged(const std::wstring& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    // Read first, because PathFileExistsW can overwrite the last error.
    const DWORD code = GetLastError();
    const int exists = PathFileExistsW(path.c_str()) ? 1 : 0;
    LogAdapter::Instance().Log(LogLevel::kError,
                               L"Failed to load plugin: {}. error code: {}, fileexist: {}", path,
                               code, exists);
  }
  return module;
}

bool LoadPlugin(const wchar_t* dir, std::wstring_view name) {
  using InitFn = bool (*)();
  const std::wstring file(name);
  const std::wstring path = (std::filesystem::path(dir != nullptr ? dir : L"") / file).wstring();
  // Freed again unless the plug-in proves usable.
  win::UniqueModule module(LoadLogged(path));
  if (!module) {
    return false;
  }
  const auto init = win::GetExport<InitFn>(module.Get(), "init");
  if (init == nullptr) {
    LogAdapter::Instance().Log(LogLevel::kError, L"Failed to get init function from plugin: {}",
                               file);
    return false;
  }
  // A plug-in that declines here is unloaded when module goes out of scope.
  if (!init()) {
    LogAdapter::Instance().Log(LogLevel::kError, L"Failed to init plugin: {}", file);
    return false;
  }
  LogAdapter::Instance().Log(LogLevel::kInfo, L"Loaded plugin: {}", file);
  // Loaded plug-ins stay for the life of the process.
  module.Release();
  return true;
}

}  // namespace

bool LoadPlugins(const wchar_t* dir) {
  for (const std::wstring_view name : kPluginFiles) {
    // Plug-ins loaded before the failing one stay loaded and initialised.
    if (!LoadPlugin(dir, name)) {
      return false;
    }
  }
  return true;
}

GlBridgeServerPlugin LoadGlBridgeServer(const wchar_t* dir) {
  GlBridgeServerPlugin plugin;
  try {
    std::wstring path = dir != nullptr ? dir : L"";
    // "C:\app" and "C:\app\" both give C:\app\glbridge_server.dll.
    if (!path.empty() && path.back() != L'\\') {
      path += L'\\';
    }
    path += L"glbridge_server.dll";
    // Kept as a plain handle that is not freed here, so the entry points below stay valid after
    // the return.
    plugin.module_ = LoadLogged(path);
  } catch (const std::exception&) {
    // Only building the path can throw; the record stays all null.
    return plugin;
  }
  if (plugin.module_ == nullptr) {
    return plugin;
  }
  // A missing export is not logged; it only shows as a null member.
  plugin.init_ = GetProcAddress(plugin.module_, "init");
  plugin.init_with_port_ =
      win::GetExport<GlBridgeServerPlugin::InitWithPortFn>(plugin.module_, "init_with_port");
  plugin.report_ = GetProcAddress(plugin.module_, "report");
  plugin.stop_ = win::GetExport<GlBridgeServerPlugin::StopFn>(plugin.module_, "stop");
  return plugin;
}
