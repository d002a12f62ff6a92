/*
 * Tests the owning wrappers for Windows resources and the COM scope. A numeric resource records
 * its closes in g_closed, which shows their order and number; the handle, key and window tests
 * keep the raw value past its owner's scope and ask Windows whether it still names an object. The
 * COM tests read the thread's state from the result of one more initialisation, so each must leave
 * the thread uninitialised for the next.
 */
#include "common/win/unique_resource.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/win/com_scope.h"
#include "common/win/handles.h"

namespace {

// A resource of plain numbers whose "none" is -1, recording every close.
std::vector<int> g_closed;

struct NumberTraits {
  using Type = int;
  static Type Invalid() { return -1; }
  static void Close(Type value) { g_closed.push_back(value); }
};
using UniqueNumber = win::UniqueResource<NumberTraits>;

class UniqueResourceTest : public testing::Test {
 protected:
  // The record is a global, so closes from an earlier test would otherwise be counted here.
  void SetUp() override { g_closed.clear(); }
};

TEST_F(UniqueResourceTest, ClosesOnceWhateverPathTheValueTakes) {
  {
    UniqueNumber a(1);
    UniqueNumber b(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.Get(), 1);
    UniqueNumber c(2);
    c = std::move(b);  // 2 closed, 1 taken over
    EXPECT_EQ(g_closed, std::vector<int>{2});
    UniqueNumber& same = c;
    c = std::move(same);  // self-move keeps the value
    EXPECT_EQ(c.Get(), 1);
    c.Reset(3);                                      // 1 closed
    const int released = UniqueNumber(4).Release();  // never closed
    EXPECT_EQ(released, 4);
    int* slot = c.Receive();  // 3 closed, slot emptied
    EXPECT_EQ(*slot, -1);
    *slot = 5;
    // Writing through the slot made c the owner of 5, which its destructor closes.
    EXPECT_EQ(c.Get(), 5);
    UniqueNumber none;
    none.Reset();  // nothing to close
    EXPECT_FALSE(none);
  }
  // 2 went by the move into c, 1 by Reset, 3 by Receive and 5 by the destructor; 4 was released,
  // and the other owners ended up empty.
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3, 5}));
}

// Closing is seen from outside: the raw value no longer names an object.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  // Ask right after the close: Windows may give the same value to a handle opened later.
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandleTest, NullAndInvalidHandleValueMeanNoneAndARealHandleIsClosed) {
  EXPECT_FALSE(win::UniqueHandle(nullptr));
  EXPECT_FALSE(win::UniqueHandle(INVALID_HANDLE_VALUE));
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, while CreateEventW below returns null,
  // so a handle owner has to treat both as none.
  EXPECT_FALSE(win::UniqueHandle(
      CreateFileW(L"C:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));

  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    const win::UniqueHandle event(raw);
    EXPECT_TRUE(event);
    EXPECT_TRUE(IsOpenHandle(raw));
  }
  EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(UniqueHandleTest, ReceiveClosesTheOldHandleAndTakesWhatTheCallFills) {
  win::UniqueHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
  const HANDLE first = token.Get();
  EXPECT_TRUE(IsOpenHandle(first));
  // The old handle is closed by Receive itself, before anything new is written to the slot.
  const HANDLE* slot = token.Receive();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_FALSE(IsOpenHandle(first));
}

TEST(UniqueKeyTest, TheKeyIsClosedAtTheEndOfItsOwner) {
  const std::wstring path =
      L"Software\\PivoraCommonWinTest\\" + std::to_wstring(GetCurrentProcessId());
  HKEY raw = nullptr;
  {
    win::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    raw = key.Get();
    // The value is written so that the query after the scope cannot fail merely because it is
    // missing.
    const DWORD one = 1;
    EXPECT_EQ(
        RegSetValueExW(raw, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
        ERROR_SUCCESS);
  }
  DWORD size = 0;
  // The error must be the one for a bad handle: the key still exists in the registry, only its
  // handle is closed.
  EXPECT_EQ(RegQueryValueExW(raw, L"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PivoraCommonWinTest");
}

TEST(UniqueWindowTest, TheWindowIsDestroyedAtTheEndOfItsOwner) {
  HWND raw = nullptr;
  {
    // STATIC is a system class, so no registration is needed, and without WS_VISIBLE the window
    // does not show.
    const win::UniqueWindow window(CreateWindowExW(0, L"STATIC", L"owned", 0, 0, 0, 1, 1, nullptr,
                                                   nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(window) << GetLastError();
    raw = window.Get();
    EXPECT_TRUE(IsWindow(raw));
  }
  EXPECT_FALSE(IsWindow(raw));
}

TEST(UniqueLocalTest, HoldsTheArgumentVectorOfCommandLineToArgvW) {
  int argc = 0;
  // The pointers and the strings they name share one allocation, so the arguments are valid only
  // while argv lives.
  const win::UniqueLocal<LPWSTR*> argv(CommandLineToArgvW(L"prog.exe --from 14", &argc));
  ASSERT_TRUE(argv);
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv.Get()[2], L"14");
}

// The thread's COM state, read by initialising once more (and balancing it).
HRESULT InitialiseAgain(DWORD concurrency) {
  // S_OK means the thread was uninitialised, S_FALSE that it already had this model, and
  // RPC_E_CHANGED_MODE that it has the other one. The first two count as successes and need a
  // CoUninitialize; the last must not get one.
  const HRESULT result = CoInitializeEx(nullptr, concurrency);
  if (SUCCEEDED(result)) CoUninitialize();
  return result;
}

TEST(ComScopeTest, InitialisesASingleThreadedApartmentForItsScopeOnly) {
  {
    const win::ComScope com;
    EXPECT_TRUE(com.Succeeded());
    EXPECT_EQ(InitialiseAgain(COINIT_APARTMENTTHREADED), S_FALSE);
  }
  // Uninitialised again: another model is accepted.
  EXPECT_EQ(InitialiseAgain(COINIT_MULTITHREADED), S_OK);
}

TEST(ComScopeTest, AFailedStartIsNotBalancedWithAnUninitialise) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    // The scope asks for a single-threaded apartment, which this thread can no longer enter.
    const win::ComScope com;
    EXPECT_FALSE(com.Succeeded());
    EXPECT_EQ(com.Result(), RPC_E_CHANGED_MODE);
  }
  // Still the caller's multi-threaded apartment.
  EXPECT_EQ(InitialiseAgain(COINIT_MULTITHREADED), S_FALSE);
  // Balances the test's own CoInitializeEx, the one call still counted.
  CoUninitialize();
}

}  // namespace
