#pragma once

// The one place that picks the formatting library for the program's own
// messages. GCC 12 has no <format>; fmt offers the same syntax. Moving to the
// standard library is the alias below and the includes.
#include <fmt/format.h>
#include <fmt/xchar.h>

namespace xfmt = ::fmt;
