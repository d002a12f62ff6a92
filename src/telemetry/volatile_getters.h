#pragma once

#include <string>

// The named getters of the volatile parameters. Each reads its source anew on
// every call and gives a text of its own when the source fails; any thread,
// several at once.
namespace param {

// UTF-8 versions of the product's components.
std::string GetWendletVersion();
std::string GetMainVersion();
std::string GetOboxVersion();
std::string GetAppletVersion();
std::string GetOskvarVersion();
std::string GetImageVersion();

std::string GetClientType();  // empty when there is none
// The states that the start-up probe thread stored; empty while none is.
std::string GetHyperVEnable();
std::string GetVtEnable();
std::string GetMediaChannel();
std::string GetExpId();
// The stored "CurrentDpi" text, else the screen's scale ("1.25"); "0.00"
// without a screen device context.
std::string GetDpi();
// The screen's diagonal in inches ("15.5"); "-1" without a screen device
// context.
std::string GetScreenInch();
std::string GetResolution();  // "1920x1080"
// Available physical memory in MiB; "DEFAULT_VALUE" when Windows does not say.
std::string GetMemoryAvailPhys();
// The graphics detector's dedicated video memory in whole GiB, rounded up.
// While the detector holds none, each call asks the adapters again and
// stores the answer in the detector and its registry cache; "0" while there
// is none.
std::string GetDedicatedGpuMemory();

}  // namespace param
