/*
 * Copies a fixed list of binaries from a build into another folder, with omissions and substitutes
 * chosen by file name.
 */
#include "test_support/product_copy.h"

#include <algorithm>
#include <filesystem>

namespace test_support {
namespace {

const wchar_t* const kBinaries[] = {
    L"PivoraVm.exe",        L"PivoraLauncher.exe", L"corelib.dll", L"lumet_sdk.dll",
    L"msgbus.dll",          L"tyvo.dll",           L"vmwp.exe",    L"fault_agent.dll",
    L"glbridge_server.dll", L"shell_addon.dll",    L"ilvent.dll",
};

}  // namespace

void CopyProduct(const std::wstring& from, const std::wstring& to, const ProductCopy& copy) {
  for (const wchar_t* name : kBinaries) {
    // Names must match the list exactly, case included. An omitted file is skipped even if it also
    // has a replacement.
    if (std::find(copy.omit.begin(), copy.omit.end(), name) != copy.omit.end()) continue;
    const auto replacement = copy.replace.find(name);
    const std::wstring source =
        from + L"\\" +
        (replacement == copy.replace.end() ? std::wstring(name) : replacement->second);
    // A substitute still gets the original name, so the host finds it under the name it loads.
    std::filesystem::copy_file(source, to + L"\\" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace test_support
