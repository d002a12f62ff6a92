#include "test_support/scoped_reg_key.h"

#include <windows.h>

#include <atomic>

namespace test_support {

ScopedRegKey::ScopedRegKey(const std::wstring& tag) {
  static std::atomic<unsigned> counter{0};
  path_ = L"Software\\PivoraTests\\" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(counter++);
  // A key of the same name can only be left by an ended process whose id
  // this one now has.
  Remove();
}

ScopedRegKey::~ScopedRegKey() { Remove(); }

void ScopedRegKey::Remove() const {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegDeleteTreeW(hive, path_.c_str());
    // The common parent stays: deleting it while it is empty races with
    // another test process making its own key below it.
    RegDeleteKeyExW(hive, path_.c_str(), KEY_WOW64_64KEY, 0);
  }
}

}  // namespace test_support
