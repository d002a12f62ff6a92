#pragma once

#include "log/log_level.h"

// The log facade's sink: writes a finished UTF-8 text to spdlog's default
// logger. A value that is no LogLevel is written at critical level as
// "Unknown log level: " followed by the text.
void WriteToSpdlog(LogLevel level, const char* text);
