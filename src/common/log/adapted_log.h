#pragma once

#include <string>

// Queues a finished UTF-8 text on corelib's cclog, tagged with the calling
// thread's id and this function's name; cclog's own thread writes it.
void WriteToLogImpl(const std::string& text);
