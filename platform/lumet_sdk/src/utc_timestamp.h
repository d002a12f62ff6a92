#pragma once

#include <string>

namespace lumet {

// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcTimestampNow();

}  // namespace lumet
