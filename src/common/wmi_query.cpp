/*
 * Runs one WMI query and collects a text property of each object it yields. The steps build on
 * each other: COM, process security, locator, connection, proxy security, query, then the
 * enumeration. A failure in any of these returns false, and the owners release what was obtained
 * so far. The caller's list is touched only after the enumeration has ended normally.
 */
#include "common/wmi_query.h"

#include <windows.h>
#include <objbase.h>
#include <wbemcli.h>

#include "common/win/bstr.h"
#include "common/win/com_ptr.h"
#include "common/win/com_scope.h"
#include "common/win/variant.h"

namespace wmi {

bool QueryTexts(const wchar_t* wmi_namespace, const wchar_t* query, const wchar_t* property,
                std::vector<std::wstring>& texts) {
  // Declared first, so that every interface below is released before COM
  // goes.
  const win::ComScope com(COINIT_MULTITHREADED);
  // A thread already in a single-threaded apartment fails here, since its model cannot be changed.
  if (!com.Succeeded()) return false;
  // Process-wide: whoever came first set it, which is as good for this query.
  const HRESULT security =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) return false;

  win::UniqueCom<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.Receive())))) {
    return false;
  }
  // COM expects a BSTR with its length stored in front, which a plain wide string lacks.
  const win::UniqueBstr resource(SysAllocString(wmi_namespace));
  if (!resource) return false;
  win::UniqueCom<IWbemServices> services;
  if (FAILED(locator.Get()->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                          nullptr, services.Receive()))) {
    return false;
  }
  // Lets WMI act with the caller's identity on calls through this proxy; it must come before the
  // query.
  if (FAILED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    return false;
  }
  const win::UniqueBstr language(SysAllocString(L"WQL"));
  const win::UniqueBstr statement(SysAllocString(query));
  if (!language || !statement) return false;
  win::UniqueCom<IEnumWbemClassObject> objects;
  // Returns before the results are ready, so an error in the query may show only in Next below.
  if (FAILED(services.Get()->ExecQuery(language.Get(), statement.Get(),
                                       WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                       nullptr, objects.Receive()))) {
    return false;
  }

  // Kept apart until the end: a query broken off half way adds nothing.
  std::vector<std::wstring> found;
  for (;;) {
    win::UniqueCom<IWbemClassObject> object;
    ULONG returned = 0;
    if (FAILED(objects.Get()->Next(WBEM_INFINITE, 1, object.Receive(), &returned))) return false;
    // The end of the results is a success code with no object, so FAILED does not catch it.
    if (returned == 0 || !object) break;
    win::ScopedVariant value;
    // An object without the property is skipped; the rest still count.
    if (FAILED(object.Get()->Get(property, 0, value.Receive(), nullptr, nullptr))) continue;
    const VARIANT& v = value.Get();
    // The property may also be null or of another type; only non-empty text is kept.
    if (V_VT(&v) == VT_BSTR && V_BSTR(&v) != nullptr && SysStringLen(V_BSTR(&v)) > 0) {
      found.emplace_back(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
    }
  }
  texts.insert(texts.end(), found.begin(), found.end());
  // True also when nothing was found: an empty answer is not a failure.
  return true;
}

}  // namespace wmi
