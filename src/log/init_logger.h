#pragma once

// Makes spdlog's default logger "OskvarVm" write to a rotating file at `path`
// (appended to, 10 MiB, 3 older files) and to a colour console on standard
// output. Throws spdlog's exception when the file cannot be opened. Called
// once, before the program's other threads start.
void InitLogger(const wchar_t* path);
