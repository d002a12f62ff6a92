#pragma once

namespace param {

// Whether anything (a directory too) named "shop_view.dll" exists in the
// product's component directory; false when that cannot be told.
bool HasShopViewDll();

}  // namespace param
