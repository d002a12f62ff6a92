// Runs the OpenGL demo check in a fresh process, whose once-only flags are
// process-wide. Steps, in order:
//   get                prints {"result":n} for one GetOpenglDemoResult call
//   wait-stored <ms>   waits until "OpenglDemoResult" holds a result (not the
//                      marker) and prints {"stored":n}, or {"stored":null}
//   sleep <ms>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <nlohmann/json.hpp>

#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "graphics/opengl_demo_check.h"

namespace {

nlohmann::json WaitStored(DWORD timeout_ms) {
  const std::wstring root = MultiInst::Instance()->GetOskvarEnvRegRoot();
  const DWORD start = GetTickCount();
  do {
    if (base::reg::IsExist(HKEY_LOCAL_MACHINE, root, L"OpenglDemoResult")) {
      const auto value = static_cast<int64_t>(
          base::reg::GetValue(HKEY_LOCAL_MACHINE, root, L"OpenglDemoResult", 0));
      if (static_cast<int32_t>(value) != graphics::kOpenglDemoNoResult) return value;
    }
    Sleep(20);
  } while (GetTickCount() - start < timeout_ms);
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    if (step == L"get") {
      std::printf("%s\n",
                  nlohmann::json{{"result", graphics::GetOpenglDemoResult()}}.dump().c_str());
    } else if (step == L"wait-stored" && i + 1 < argc) {
      const auto stored = WaitStored(static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)));
      std::printf("%s\n", nlohmann::json{{"stored", stored}}.dump().c_str());
    } else if (step == L"sleep" && i + 1 < argc) {
      Sleep(static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)));
    } else {
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
