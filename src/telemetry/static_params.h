#pragma once

#include <string>

#include "lumet_sdk/lumet_client.h"

namespace param {

// Assigns the common parameters whose values stay fixed for the life of the
// process, replacing values already stored under their keys.
void InitStaticParams(CommonParams& params);

// Installed memory in whole GiB, as a decimal text; "0" when unknown.
std::string GetPhysicalMemoryGiB();
// Vertical refresh rate of the screen; empty without a screen device context.
std::string GetMonitorRefreshRate();
// The per-user "DevicePerfTier" value of the product, empty when absent.
std::string GetDevicePerfTier();
// Vendor word ("Intel", "AMD", "Other", "Qualcomm", "Unknown") and model text.
void GetCpuInfo(std::string& vendor, std::string& model);
// Whether anything named "shop_view.dll" exists in the component directory.
bool HasShopViewDll();

}  // namespace param
