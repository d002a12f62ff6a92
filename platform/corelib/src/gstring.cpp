/*
 * Converts between UTF-8 and wide text by handing each call to winutil's converters.
 */
#include "corelib/gstring.h"

#include "winutil/text.h"

namespace base::gstring {

std::string ToUtf8(std::wstring_view text) { return winutil::WideToUtf8(text); }

std::wstring FromUtf8(std::string_view text) { return winutil::Utf8ToWide(text); }

}  // namespace base::gstring
